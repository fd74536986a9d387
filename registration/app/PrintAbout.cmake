# Tarvo2's journal printing and about window, in a library of their own.
add_library(registration_print STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PrintLayout.cpp ${CMAKE_CURRENT_LIST_DIR}/PrintLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/AboutForm.cpp ${CMAKE_CURRENT_LIST_DIR}/AboutForm.h
)
target_include_directories(registration_print PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(registration_print PUBLIC ardvik_controls Qt6::Core Qt6::Gui Qt6::Widgets Qt6::PrintSupport)

# The window prints and shows the about window through this library.
if(TARGET registration_app)
  target_link_libraries(registration_app PUBLIC registration_print)
endif()

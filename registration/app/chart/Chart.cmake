# Tarvo2's chart window and the arithmetic behind it, built into the window's library.
find_package(Qt6 REQUIRED COMPONENTS Charts Svg PrintSupport)
target_sources(registration_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ChartValues.cpp ${CMAKE_CURRENT_LIST_DIR}/ChartValues.h
  ${CMAKE_CURRENT_LIST_DIR}/ControlChart.cpp ${CMAKE_CURRENT_LIST_DIR}/ControlChart.h
  ${CMAKE_CURRENT_LIST_DIR}/ChartSeries.cpp ${CMAKE_CURRENT_LIST_DIR}/ChartSeries.h
  ${CMAKE_CURRENT_LIST_DIR}/ChartSettings.cpp ${CMAKE_CURRENT_LIST_DIR}/ChartSettings.h
  ${CMAKE_CURRENT_LIST_DIR}/ChartView.cpp ${CMAKE_CURRENT_LIST_DIR}/ChartView.h
  ${CMAKE_CURRENT_LIST_DIR}/ChartForm.cpp ${CMAKE_CURRENT_LIST_DIR}/ChartForm.h
  ${CMAKE_CURRENT_LIST_DIR}/ChartDrawing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChartControlOverlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChartRanges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChartPointing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChartExport.cpp
)
target_include_directories(registration_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(registration_app PUBLIC Qt6::Charts Qt6::Svg Qt6::PrintSupport)

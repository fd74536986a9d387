# Headers nearly every file reads (Qt's, GoogleTest's, the standard library's), parsed once per
# build instead of once per compiler run: four precompiled sets, each built by a small target of
# its own and reused by every target of its kind. A set is only usable with the flags and
# definitions it was made with, so there is one per kind of target:
#   product_core, product_widgets  the libraries and programs (the build's own optimisation)
#   test_core, test_widgets        the test programs (compiled as the tests/ folder says)
# A target takes the set that its links allow (Qt Widgets or only Qt Core; GoogleTest for the
# test sets), so no file sees a header of a library its target does not link. Left out: targets
# without Qt, test helpers without GoogleTest, and targets with flags of their own (the fuzz
# targets and the libraries they instrument). -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds
# without them, e.g. to check that every file includes what it uses.

set(ardvik_pch_core
  <algorithm> <array> <chrono> <cmath> <cstdint> <functional> <memory> <optional> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QLocale> <QObject>
  <QString> <QStringList> <QTimer>)
set(ardvik_pch_widgets
  <QAction> <QApplication> <QComboBox> <QDialog> <QLabel> <QLineEdit> <QMenu> <QPainter>
  <QPushButton> <QSpinBox> <QWidget>)
set(ardvik_pch_test <gtest/gtest.h> <thread> <QProcess> <QRegularExpression> <QTemporaryDir>)

# Every target defined in a folder and the folders below it.
function(ardvik_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    ardvik_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(ardvik_precompiled_headers)
  # With clang only: GCC's precompiled header is a dump of the compiler's memory (140-190 MB
  # here), and reading it for every batch, and ccache hashing it, cost a build from cold more
  # than the parsing it saved (333 s against 277 s).
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  set(tests_dir ${PROJECT_SOURCE_DIR}/tests)
  if(TARGET GTest::gtest)
    get_property(test_options DIRECTORY ${tests_dir} PROPERTY COMPILE_OPTIONS)
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/pch/pch.cpp "// The precompiled headers are made beside this file.\n")

  ardvik_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(options MATCHES "-fsanitize")
      continue()
    endif()
    ardvik_reached_libraries(${target} libs)
    if(NOT "Qt6::Core" IN_LIST libs)
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(kind product)
    if(source_dir MATCHES "^${tests_dir}(/|$)")
      if(NOT "GTest::gtest" IN_LIST libs AND NOT "GTest::gtest_main" IN_LIST libs)
        continue()
      endif()
      set(kind test)
    endif()
    if("Qt6::Widgets" IN_LIST libs)
      string(APPEND kind _widgets)
    else()
      string(APPEND kind _core)
    endif()

    set(maker ardvik_pch_${kind})
    if(NOT TARGET ${maker})
      add_library(${maker} OBJECT ${PROJECT_BINARY_DIR}/pch/pch.cpp)
      set(headers ${ardvik_pch_core})
      set(qt Qt6::Core)
      if(kind MATCHES "_widgets$")
        list(APPEND headers ${ardvik_pch_widgets})
        set(qt Qt6::Widgets)
      endif()
      if(kind MATCHES "^test")
        list(APPEND headers ${ardvik_pch_test})
        list(APPEND qt GTest::gtest)
        target_compile_options(${maker} PRIVATE ${test_options})
      endif()
      target_link_libraries(${maker} PRIVATE ${qt})
      if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        # No file times in the header: ccache can reuse it and what was built from it.
        target_compile_options(${maker} PRIVATE -Xclang -fno-pch-timestamp)
      endif()
      target_precompile_headers(${maker} PRIVATE ${headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${maker})
  endforeach()
endfunction()

# The build's dependencies, each with the Debian package that provides it. A missing one stops
# the configure step with one message naming it and its package.

function(quintar_missing what package)
  set(hint "")
  if(ARGN)
    string(JOIN " " hint ${ARGN})
    set(hint "\n${hint}")
  endif()
  message(FATAL_ERROR "${what} was not found: install the Debian package ${package} "
                      "(scripts/install-deps installs every package the build needs).${hint}")
endfunction()

find_package(Threads REQUIRED)

find_package(CLI11 CONFIG QUIET)
if(NOT CLI11_FOUND)
  quintar_missing("CLI11 (CMake package CLI11)" libcli11-dev)
endif()

find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND)
  quintar_missing("nlohmann-json 3 (CMake package nlohmann_json)" nlohmann-json3-dev)
endif()

find_package(GTest QUIET)
if(NOT GTest_FOUND OR NOT TARGET GTest::gmock)
  quintar_missing("GoogleTest and GoogleMock (CMake package GTest)" "libgtest-dev libgmock-dev")
endif()

if(QUINTAR_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    quintar_missing("Google Benchmark (CMake package benchmark)" libbenchmark-dev
                    "To build without the benchmarks: -DQUINTAR_BENCH=OFF.")
  endif()
endif()

find_package(PkgConfig QUIET)
if(NOT PkgConfig_FOUND)
  quintar_missing("pkg-config" pkg-config)
endif()
pkg_check_modules(PCAP QUIET IMPORTED_TARGET libpcap)
if(NOT PCAP_FOUND)
  quintar_missing("libpcap's headers (pkg-config module libpcap)" libpcap-dev)
endif()

# Qt 6: the CLI reads its profile with QtCore; the desktop application and its tests need the
# rest. Charts' own package asks for OpenGL and OpenGLWidgets, which Debian ships apart from
# qt6-base-dev, so they are looked up first to name the right package.
set(QUINTAR_QT_PACKAGES
  Core qt6-base-dev
  Gui qt6-base-dev
  Widgets qt6-base-dev
  PrintSupport qt6-base-dev
  Test qt6-base-dev
  OpenGL libqt6opengl6-dev
  OpenGLWidgets libqt6opengl6-dev
  Charts qt6-charts-dev)
if(QUINTAR_GUI)
  set(quintar_qt_wanted Core Gui Widgets PrintSupport Test OpenGL OpenGLWidgets Charts)
else()
  set(quintar_qt_wanted Core)
endif()
foreach(component ${quintar_qt_wanted})
  list(FIND QUINTAR_QT_PACKAGES ${component} index)
  math(EXPR index "${index} + 1")
  list(GET QUINTAR_QT_PACKAGES ${index} package)
  find_package(Qt6 QUIET COMPONENTS ${component})
  if(NOT Qt6${component}_FOUND)
    if(component STREQUAL "Core")
      quintar_missing("Qt 6 Core (CMake package Qt6Core, for the CLI's settings)" ${package})
    else()
      quintar_missing("Qt 6 ${component} (CMake package Qt6${component}, for the desktop application)"
                      ${package} "To build without the desktop application: -DQUINTAR_GUI=OFF.")
    endif()
  endif()
endforeach()

# The end-to-end suite once more against the Windows build of the programs,
# run under Wine: tests named windows.* with the label windows. The Windows
# build is made here, in windows/ of the build folder, with the MinGW-w64
# cross compiler; the suite itself is the one built for this machine.
option(TVSTAT_WINDOWS_SUITE "Cross-build for Windows and run the end-to-end suite under Wine" ON)
if(NOT TVSTAT_WINDOWS_SUITE OR WIN32)
  return()
endif()

set(tvstat_wine_script ${PROJECT_SOURCE_DIR}/tests/wine_suite.sh)
find_program(TVSTAT_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-win32)
find_program(TVSTAT_WINE NAMES wine)
find_program(TVSTAT_WINEBOOT NAMES wineboot)
find_program(TVSTAT_WINESERVER NAMES wineserver)
set(tvstat_windows_missing "")
foreach(tool MINGW_CXX:x86_64-w64-mingw32-g++ WINE:wine WINEBOOT:wineboot WINESERVER:wineserver)
  string(REPLACE ":" ";" tool ${tool})
  list(GET tool 0 variable)
  list(GET tool 1 name)
  if(NOT TVSTAT_${variable})
    string(APPEND tvstat_windows_missing " ${name}")
  endif()
endforeach()
if(tvstat_windows_missing)
  message(STATUS "Windows suite: not found:${tvstat_windows_missing}; "
                 "windows.end_to_end is skipped (a failure under CI=true)")
  # Skipped on a developer's machine; under CI (CI=true) a failure.
  add_test(NAME windows.end_to_end
           COMMAND sh ${tvstat_wine_script} missing "${tvstat_windows_missing}")
  set_tests_properties(windows.end_to_end PROPERTIES SKIP_RETURN_CODE 77 LABELS windows)
  return()
endif()

include(ExternalProject)
set(tvstat_windows_build ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(tvstat_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${tvstat_windows_build}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")
add_dependencies(end_to_end_tests tvstat_windows)

# One Wine prefix for the run, made by the first test and removed by the last.
set(tvstat_wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
add_test(NAME windows.wine_start COMMAND sh ${tvstat_wine_script} start ${tvstat_wine_prefix})
add_test(NAME windows.wine_stop COMMAND sh ${tvstat_wine_script} stop ${tvstat_wine_prefix})
set_tests_properties(windows.wine_start PROPERTIES FIXTURES_SETUP wine LABELS windows TIMEOUT 600)
set_tests_properties(windows.wine_stop PROPERTIES FIXTURES_CLEANUP wine LABELS windows)

gtest_discover_tests(end_to_end_tests
  TEST_PREFIX windows.
  TEST_LIST tvstat_windows_tests
  DISCOVERY_TIMEOUT 30
  PROPERTIES FIXTURES_REQUIRED wine LABELS windows)
list(TRANSFORM tvstat_host_file_system_tests PREPEND windows.
     OUTPUT_VARIABLE tvstat_windows_host_file_system_tests)
tvstat_lock_host_file_systems(windows ${tvstat_windows_host_file_system_tests})
# The environment is a list, which the discovery above would flatten: it is
# set on the discovered tests by a file that CTest reads after theirs. Wine
# reads host file names in the locale's character set: UTF-8.
set(tvstat_windows_environment
    TVSTAT_TARGET=windows
    TVSTAT_RUNNER=wine
    TVSTAT_EXE=${tvstat_windows_build}/tvstat.exe
    TVSTAT_FAULT_EXE=${tvstat_windows_build}/tests/tvstat_fault.exe
    TVSTAT_MEMORY_PROBE_EXE=${tvstat_windows_build}/tests/tvstat_memory_probe.exe
    TVSTAT_METRICS_EXE=${tvstat_windows_build}/metrics/tvstat-metrics.exe
    TVSTAT_METRICS_FAULT_EXE=${tvstat_windows_build}/tests/tvstat_metrics_fault.exe
    WINEPREFIX=${tvstat_wine_prefix}
    WINEDEBUG=-all
    LC_ALL=C.UTF-8)
set(tvstat_windows_properties ${CMAKE_CURRENT_BINARY_DIR}/windows_tests_environment.cmake)
file(WRITE ${tvstat_windows_properties} "set_tests_properties(\${tvstat_windows_tests} "
     "PROPERTIES ENVIRONMENT \"${tvstat_windows_environment}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${tvstat_windows_properties})

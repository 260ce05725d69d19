# Fails when code outside the stand-in reaches past the platform's interface:
# the program (front/, stats/, chart/, output/, cgi/, metrics/) sees ostrel.h alone;
# tests and fuzz targets also ostrel_testing.h. The build gives no other
# folder of the stand-in to anyone; this catches a path written out by hand.
# Usage: cmake -DROOT=<source folder> -P check_platform_interface.cmake
cmake_minimum_required(VERSION 3.16)
set(program front stats chart output cgi metrics)
set(others tests fuzz bench)
set(faults "")
foreach(folder IN LISTS program others)
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.cc" "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.c")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(line MATCHES "ostrel_standin/|\"os\\.h\"|\"internal\\.h\"|statistics_internal\\.h")
        list(APPEND faults "${source}: ${line}")
      elseif(folder IN_LIST program AND line MATCHES "ostrel_testing\\.h")
        list(APPEND faults "${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
# Nor does a build file outside the stand-in compile or include its sources:
# a program or test takes the stand-in as a library (ostrel_standin_variant).
set(build_files "${ROOT}/CMakeLists.txt")
foreach(folder IN LISTS program others)
  file(GLOB_RECURSE found "${ROOT}/${folder}/CMakeLists.txt" "${ROOT}/${folder}/*.cmake")
  list(APPEND build_files ${found})
endforeach()
foreach(build_file IN LISTS build_files)
  file(STRINGS "${build_file}" lines REGEX "ostrel_standin/(src|include|testing)")
  foreach(line IN LISTS lines)
    list(APPEND faults "${build_file}: ${line}")
  endforeach()
endforeach()
if(faults)
  string(REPLACE ";" "\n" faults "${faults}")
  message(FATAL_ERROR "includes past the platform's interface:\n${faults}")
endif()

# Shared helpers for the subsystem CMakeLists.

# A loadable library of ours: "name.so" without the "lib" prefix, as the
# system loads it by file name.
function(tavrel_module name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
endfunction()

# A test executable registered with CTest. Usage:
#   tavrel_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2)
function(tavrel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  # A test folder whose first file is still being written must not break everyone's configure.
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # One environment entry only: a list would be split apart on its way to the discovered tests.
  target_compile_definitions(${name} PRIVATE TAVREL_TEST_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "TAVREL_BIN=${TAVREL_BIN}")
endfunction()

# Sources of a folder, picked up as files are added (no list to edit by hand).
function(tavrel_glob out)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ARGN})
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# A deliverable library built from every source below a folder: a static library
# "<name>_core" (linked by the tests) and the loadable module "<name>.so" that holds
# all of it. Only the sources' TAVREL_EXPORT symbols are visible in the module.
#   tavrel_deliverable(kernrt DIRS kernel LIBS platform)
function(tavrel_deliverable name)
  cmake_parse_arguments(D "" "" "DIRS;LIBS;EXCLUDE" ${ARGN})
  set(sources "")
  foreach(dir ${D_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  foreach(pattern ${D_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${name}_core STATIC ${sources})
  target_link_libraries(${name}_core PUBLIC tavrel_records ${D_LIBS})
  # A shared library needs a source of its own; everything else comes from the archive.
  set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_module.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// The module holds all of ${name}_core.\n")
  endif()
  tavrel_module(${name} ${stub})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_core>")
endfunction()

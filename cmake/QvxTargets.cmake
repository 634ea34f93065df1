# Helpers shared by the layer folders.

# qvx_add_subfolders([ORDER <folder>...])
# Adds every sub-folder of the calling folder. Each must have a CMakeLists.txt, so that a new
# folder is never left out of the build unnoticed. With ORDER, the folders are added in that
# order (the layering check holds links to it) and every sub-folder must be named there.
function(qvx_add_subfolders)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "ORDER")
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  set(folders)
  foreach(child ${children})
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child})
      continue()
    endif()
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${child} has no CMakeLists.txt")
    endif()
    if(arg_ORDER AND NOT child IN_LIST arg_ORDER)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${child} is missing from the folders' order")
    endif()
    list(APPEND folders ${child})
  endforeach()
  if(arg_ORDER)
    set(folders ${arg_ORDER})
  endif()
  foreach(child ${folders})
    add_subdirectory(${child})
  endforeach()
endfunction()

# qvx_test_suite(<name> [DEPS <targets>...])
# The *_test.cpp files beside the calling CMakeLists form the executable <name>; the
# *_mt_test.cpp files (thread tests) form <name>_mt, labelled "threads" so that the
# ThreadSanitizer build (`make tsan`) runs them.
function(qvx_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB mt_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_mt_test.cpp)
  if(NOT all_sources)
    message(FATAL_ERROR "qvx_test_suite(${name}): no *_test.cpp in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  set(sources ${all_sources})
  if(mt_sources)
    list(REMOVE_ITEM sources ${mt_sources})
  endif()
  _qvx_test_exe(${name} "${sources}" "${ARG_DEPS}" unit)
  _qvx_test_exe(${name}_mt "${mt_sources}" "${ARG_DEPS}" threads)
endfunction()

# qvx_add_gtest(<executable> <labels> <environment>)
# CTest entries of a GoogleTest executable: one per test (each in a process of its own, so that
# a single test can be run and re-run), or with QVX_TEST_WHOLE one per executable, which runs
# its tests in one process and prints only failures (CI: a tenth of the processes' start-up).
# Thread tests run QVX_THREAD_TEST_REPEAT times in a row: races that show once in a few runs
# (a thread outliving its test, a lock cycle) then show in CI.
set(QVX_THREAD_TEST_REPEAT 3 CACHE STRING "How often each thread test runs in one CTest entry")
function(qvx_add_gtest name labels environment)
  # The test doc_test_names lists the tests of every such executable (tests/CMakeLists.txt).
  set_property(GLOBAL APPEND PROPERTY QVX_GTEST_EXECUTABLES ${name})
  set(repeat)
  if(labels STREQUAL "threads")
    set(repeat --gtest_repeat=${QVX_THREAD_TEST_REPEAT})
  endif()
  if(QVX_TEST_WHOLE)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 ${repeat} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" ENVIRONMENT "${environment}")
  else()
    gtest_discover_tests(${name}
      EXTRA_ARGS ${repeat}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${labels}" ENVIRONMENT "${environment}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()

# One label only: discovered tests get their properties as a flattened list. Each executable
# names its own registry file in its binary folder, so no test reads the developer's settings
# (tests that write settings name a scratch file of their own).
function(_qvx_test_exe name sources deps labels)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${QVX_TEST_UNITY_BATCH})
  target_link_libraries(${name} PRIVATE ${deps} GTest::gmock)
  qvx_add_gtest(${name} "${labels}" "QVX_REGISTRY_FILE=${CMAKE_CURRENT_BINARY_DIR}/${name}.reg")
  if(labels STREQUAL "threads")
    # Its main fails a test that leaves a thread running (tests/main).
    target_link_libraries(${name} PRIVATE qvx_thread_test_main)
    add_dependencies(qvx_thread_tests ${name})
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
endfunction()

# The thread tests alone, which is all the ThreadSanitizer build (`make tsan`) builds.
add_custom_target(qvx_thread_tests)

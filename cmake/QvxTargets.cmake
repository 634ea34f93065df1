# Helpers shared by the layer folders.

# qvx_test_suite(<name> [DEPS <targets>...])
# The *_test.cpp files beside the calling CMakeLists form the executable <name>; the
# *_mt_test.cpp files (thread tests) form <name>_mt, labelled "threads" so that the
# ThreadSanitizer build (`make tsan`) runs them.
function(qvx_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB mt_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_mt_test.cpp)
  set(sources ${all_sources})
  if(mt_sources)
    list(REMOVE_ITEM sources ${mt_sources})
  endif()
  _qvx_test_exe(${name} "${sources}" "${ARG_DEPS}" unit)
  _qvx_test_exe(${name}_mt "${mt_sources}" "${ARG_DEPS}" threads)
endfunction()

# One label only: discovered tests get their properties as a flattened list.
function(_qvx_test_exe name sources deps labels)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${deps} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${labels}"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# One CTest test per GoogleTest suite: each suite runs in one process of its own.
#
# A process per test case started the application object, and for the web tests the web engine's
# processes, once for every case: about four fifths of the tests' CPU time went there. A suite's
# cases share their fixture's set-up (a school server per suite, say) and still run apart from
# every other suite, in parallel.
#
# zuv_add_test_suites(<target> [TIMEOUT_PER_TEST <s>] [ALONE <suite> ...] [PROPERTIES <name> <value> ...])
#   lists the suites of <target> after each build and adds a test named after each suite, running
#   "<target> --gtest_filter=<suite>.*". Its time-out is 60 s plus TIMEOUT_PER_TEST (default 60)
#   for each of its cases, at most 600 s. PROPERTIES are set on every test (single values only, no lists).
#   The ALONE suites run with no other test beside them (RUN_SERIAL): they measure rates.
#   A suite whose cases all skipped counts as skipped.

set(ZUV_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/ZUVTestSuitesList.cmake")

function(zuv_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT_PER_TEST" "ALONE;PROPERTIES")
  if(NOT arg_TIMEOUT_PER_TEST)
    set(arg_TIMEOUT_PER_TEST 60)
  endif()
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  # The list is written by the build, after the program is linked.
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${ctest_file}"
    COMMAND "${CMAKE_COMMAND}"
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "TEST_TARGET=${target}"
      -D "CTEST_FILE=${ctest_file}"
      -D "TIMEOUT_PER_TEST=${arg_TIMEOUT_PER_TEST}"
      -D "TEST_PROPERTIES=${arg_PROPERTIES}"
      -D "ALONE_SUITES=${arg_ALONE}"
      -P "${ZUV_TEST_SUITES_SCRIPT}"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${ctest_file}\")\n"
    "  include(\"${ctest_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Run by zuv_add_test_suites after a test program is built: writes the CTest file with one test
# per suite of the program (see ZUVTestSuites.cmake).
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_TARGET} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

# "Suite." (typed and parameterised suites add "  # TypeParam = ..."), then "  Case" lines.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

set(content "# Written by ZUVTestSuitesList.cmake for ${TEST_TARGET}: one test per suite.\n")
foreach(suite IN LISTS suites)
  math(EXPR timeout "60 + ${TIMEOUT_PER_TEST} * ${count_${suite}}")
  if(timeout GREATER 600)
    set(timeout 600) # each case's waits are bounded on their own; this only catches a hang
  endif()
  string(APPEND content
    "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${timeout}"
    " SKIP_REGULAR_EXPRESSION [==[\\[ ALL SKIPPED \\]]==]")
  set(properties ${TEST_PROPERTIES})
  while(properties)
    list(POP_FRONT properties name value)
    string(APPEND content " ${name} [==[${value}]==]")
  endwhile()
  list(FIND ALONE_SUITES "${suite}" alone)
  if(alone GREATER -1)
    string(APPEND content " RUN_SERIAL TRUE")
  endif()
  string(APPEND content ")\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")

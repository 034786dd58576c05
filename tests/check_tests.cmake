# vantor-check: crafted runs through the rules' checker and the program, bad rules, undecided
# rules, and the JUnit output of vantor-check and vantor-compare.
lumaret_add_test(test_check
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_check.cpp
  LIBS vantor_check_core vantor_compare_core vantor_common)
target_compile_definitions(test_check PRIVATE VANTOR_CHECK_PROGRAM="$<TARGET_FILE:vantor-check>"
  VANTOR_COMPARE_PROGRAM="$<TARGET_FILE:vantor-compare>" VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>")
add_dependencies(test_check vantor-check vantor-compare vantor-log)

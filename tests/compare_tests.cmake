# vantor-compare: crafted pairs of runs through the program, two simulated runs, the options.
lumaret_add_test(test_compare
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_compare.cpp
  LIBS vantor_compare_core vantor_sim_core vantor_common)
target_compile_definitions(test_compare PRIVATE VANTOR_COMPARE_PROGRAM="$<TARGET_FILE:vantor-compare>")
add_dependencies(test_compare vantor-compare)

# vantor-check: a day-long capture judged by 20 rules, beside vantor-log on the same capture.
lumaret_add_bench(bench_check
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_check.cpp
  LIBS vantor_plot_core vantor_sim_core vantor_common vantor_core)
target_compile_definitions(bench_check PRIVATE VANTOR_CHECK_PROGRAM="$<TARGET_FILE:vantor-check>"
                           VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>")
add_dependencies(bench_check vantor-check vantor-log)

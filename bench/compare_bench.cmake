# vantor-compare: two day-long captures compared, a run against thirty references, and the
# alignment's growth with the phases.
lumaret_add_bench(bench_compare
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_compare.cpp
  LIBS vantor_compare_core vantor_sim_core vantor_core)

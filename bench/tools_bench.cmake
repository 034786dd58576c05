lumaret_add_bench(bench_packet_log
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_packet_log.cpp
  LIBS vantor_log_core vantor_sim_core lumaret_core)
target_compile_definitions(bench_packet_log PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>")
add_dependencies(bench_packet_log vantor-log)

lumaret_add_bench(bench_packet_log
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_packet_log.cpp
  LIBS vantor_tools lumaret_core)

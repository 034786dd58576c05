# The lean reference vantor-log's throughput is measured against: the same records, in C.
enable_language(C)
add_executable(reference_log ${CMAKE_CURRENT_SOURCE_DIR}/reference_log.c)
target_compile_options(reference_log PRIVATE -O2)

lumaret_add_bench(bench_packet_log
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_packet_log.cpp
  LIBS vantor_log_core vantor_sim_core vantor_core)
target_compile_definitions(bench_packet_log PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>"
                           REFERENCE_LOG_PROGRAM="$<TARGET_FILE:reference_log>")
add_dependencies(bench_packet_log vantor-log reference_log)

# A lab at scale: a private broker, many published rigs and a collector (run by hand).
add_executable(lab_scale ${CMAKE_CURRENT_SOURCE_DIR}/lab_scale.cpp)
target_link_libraries(lab_scale PRIVATE vantor_mqtt Qt6::Test Qt6::Network)
target_compile_definitions(lab_scale PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>"
                           VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>")
add_dependencies(lab_scale vantor-log vantor-sim)

# A record as a line for the time-series store, beside the JSON Lines record it is measured against.
lumaret_add_bench(bench_influx_line SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_influx_line.cpp LIBS vantor_log_network)
target_include_directories(bench_influx_line PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

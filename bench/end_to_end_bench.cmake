# The monitor's CPU per second of stream, window shown (offscreen, or xcb under Xvfb:
# bench/monitor_cpu.sh runs both).
lumaret_add_bench(bench_monitor_cpu
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_monitor_cpu.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_bench_main.cpp
  LIBS lumaret_ui Qt6::Test)
target_compile_definitions(bench_monitor_cpu PRIVATE VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>")
add_dependencies(bench_monitor_cpu vantor-sim)

# The monitor's CPU while the virtual module keeps the line full, window shown offscreen.
lumaret_add_bench(bench_monitor_cpu
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_monitor_cpu.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_bench_main.cpp
  LIBS lumaret_ui vantor_pty Qt6::Test)
target_compile_definitions(bench_monitor_cpu PRIVATE VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>")
target_include_directories(bench_monitor_cpu PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_dependencies(bench_monitor_cpu vantor-sim)

# vantor-plot: loading and drawing a day-long capture; and the tool that writes such captures.
lumaret_add_bench(bench_plot
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_plot.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_bench_main.cpp
  LIBS vantor_plot_core vantor_sim_core vantor_core Qt6::Widgets)
target_compile_definitions(bench_plot PRIVATE VANTOR_PLOT_PROGRAM="$<TARGET_FILE:vantor-plot>")
add_dependencies(bench_plot vantor-plot)

add_executable(make_programme_capture ${CMAKE_CURRENT_SOURCE_DIR}/make_programme_capture.cpp)
target_link_libraries(make_programme_capture PRIVATE vantor_plot_core vantor_sim_core vantor_core)

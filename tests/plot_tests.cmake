# vantor-plot: reduction, loading, drawing, the window, the live port and the program.
lumaret_add_test(test_plot_reduce
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_plot_reduce.cpp
  LIBS vantor_plot_core)

lumaret_add_test(test_plot_load
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_plot_load.cpp
  LIBS vantor_plot_core vantor_log_core)

lumaret_add_test(test_plot_render
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_plot_render.cpp
  LIBS vantor_plot_core)

lumaret_add_test(test_plot_window
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_plot_window.cpp
  LIBS vantor_plot_ui lumaret_ui vantor_common)

lumaret_add_test(test_plot_live
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_plot_live.cpp
  LIBS vantor_plot_ui vantor_common)
# Another device under the lost port's name is a virtual module of another process.
target_compile_definitions(test_plot_live PRIVATE VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>")
add_dependencies(test_plot_live vantor-sim)

lumaret_add_test(test_vantor_plot
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_vantor_plot.cpp
  LIBS vantor_plot_core)
target_compile_definitions(test_vantor_plot PRIVATE VANTOR_PLOT_PROGRAM="$<TARGET_FILE:vantor-plot>")
add_dependencies(test_vantor_plot vantor-plot)

# The rules' violations marked on the timeline, in process and through vantor-plot and vantor-log.
lumaret_add_test(test_plot_rules
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_plot_rules.cpp
  LIBS vantor_plot_rules vantor_plot_core)
target_compile_definitions(test_plot_rules PRIVATE VANTOR_PLOT_PROGRAM="$<TARGET_FILE:vantor-plot>"
  VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>")
add_dependencies(test_plot_rules vantor-plot vantor-log)

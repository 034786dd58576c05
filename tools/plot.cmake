# vantor-plot: a capture drawn as a timeline, to SVG/PNG or in a window.

# Loading, reduction, lanes and drawing: no window, so the tests and the benchmark use them directly.
add_library(vantor_plot_core STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/plot_data.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/plot_load.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/plot_reduce.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/plot_lanes.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/plot_render.cpp)
target_include_directories(vantor_plot_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vantor_plot_core PUBLIC lumaret_core Qt6::Gui Qt6::Svg)

# The window and the live port.
add_library(vantor_plot_ui STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/plot_window.cpp ${CMAKE_CURRENT_SOURCE_DIR}/plot_window.h
  ${CMAKE_CURRENT_SOURCE_DIR}/plot_live.cpp ${CMAKE_CURRENT_SOURCE_DIR}/plot_live.h)
target_link_libraries(vantor_plot_ui PUBLIC vantor_plot_core Qt6::Widgets)

add_executable(vantor-plot ${CMAKE_CURRENT_SOURCE_DIR}/vantor_plot.cpp)
target_link_libraries(vantor-plot PRIVATE vantor_plot_ui)
target_compile_definitions(vantor-plot PRIVATE LUMARET_VERSION="${PROJECT_VERSION}")
install(TARGETS vantor-plot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

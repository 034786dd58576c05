# Decoder throughput and backlog cost: no window, no event loop.
lumaret_add_bench(bench_decoder
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_decoder.cpp
  LIBS vantor_core)

# One decode tick of the main window, with its port open on a pty.
lumaret_add_bench(bench_decode_tick
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_decode_tick.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_bench_main.cpp
  LIBS lumaret_ui vantor_common vantor_sim_core Qt6::Test)

# The window as the display shows it on one packet, for comparing the looks of two builds.
add_executable(window_shot ${CMAKE_CURRENT_SOURCE_DIR}/window_shot.cpp)
target_link_libraries(window_shot PRIVATE lumaret_ui vantor_common Qt6::Test)

# Two window shots compared pixel by pixel, caption by caption.
add_executable(shot_diff ${CMAKE_CURRENT_SOURCE_DIR}/shot_diff.cpp)
target_link_libraries(shot_diff PRIVATE Qt6::Gui)

# A day of kept packets: memory, opening a day capture, a step key to the shown packet.
add_executable(bench_history ${CMAKE_CURRENT_SOURCE_DIR}/bench_history.cpp)
target_link_libraries(bench_history PRIVATE lumaret_ui vantor_common Qt6::Test)

# From a packet's last byte on a pty to the window's pixels, on a line quiet after it.
lumaret_add_bench(bench_packet_latency
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_packet_latency.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_bench_main.cpp
  LIBS lumaret_ui vantor_common Qt6::Test Qt6::SerialPort)

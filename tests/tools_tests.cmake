# The virtual module and the packet logger.
lumaret_add_test(test_simulation
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_simulation.cpp
  LIBS vantor_sim_core vantor_common vantor_core)

lumaret_add_test(test_packet_log
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_packet_log.cpp
  LIBS vantor_log_core vantor_core)
target_compile_definitions(test_packet_log PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>")
add_dependencies(test_packet_log vantor-log)

# The logging pipeline with its file sinks: the state's events once for every sink, losses,
# and rotation's cuts.
lumaret_add_test(test_packet_pipeline
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_packet_pipeline.cpp
  LIBS vantor_log_live vantor_log_core vantor_sim_core vantor_core)

lumaret_add_test(test_vantor_sim
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_vantor_sim.cpp
  LIBS vantor_sim_core vantor_log_core vantor_common vantor_core)
target_compile_definitions(test_vantor_sim PRIVATE
  VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>" VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>")
add_dependencies(test_vantor_sim vantor-sim vantor-log)

# COMn links: resolution, messages, and which links a publishing program may take over.
lumaret_add_test(test_port_links
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_port_links.cpp
  LIBS vantor_common vantor_core)
target_compile_definitions(test_port_links PRIVATE VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>")
add_dependencies(test_port_links vantor-sim)

# What the tools do to the files a user has: sources first, locked outputs, "-", full disks,
# regular files only, names as bytes, closed standard streams; as root and unprivileged.
lumaret_add_test(test_tool_files
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_tool_files.cpp
  LIBS vantor_common vantor_core)
target_compile_definitions(test_tool_files PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>"
  VANTOR_PLOT_PROGRAM="$<TARGET_FILE:vantor-plot>" VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>")
add_dependencies(test_tool_files vantor-log vantor-plot vantor-sim)

# One reader per device through any link, root included; links that name no serial port.
lumaret_add_test(test_device_lock
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_device_lock.cpp
  LIBS vantor_common vantor_core)
target_compile_definitions(test_device_lock PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>")
add_dependencies(test_device_lock vantor-log)

# The records' time fields completed from digits, beside QDateTime's formatting.
lumaret_add_test(test_stamp_clock
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_stamp_clock.cpp
  LIBS vantor_log_core vantor_core)

# Timed captures: the writer, the reader, and captures cut short or damaged.
lumaret_add_test(test_timed_capture
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_timed_capture.cpp
  LIBS vantor_common)

# What a live vantor-log run says about its line: silence, its end, and the summary.
lumaret_add_test(test_live_run
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_live_run.cpp
  LIBS vantor_log_core vantor_core)
target_compile_definitions(test_live_run PRIVATE
  VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>" VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>")
add_dependencies(test_live_run vantor-sim vantor-log)

# A lost port that comes back: vantor-log against vantor-sim dropping its port, how a
# returning device is told from another, and lengths of time on the command line.
lumaret_add_test(test_port_resume
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_port_resume.cpp
  LIBS vantor_common vantor_sim_core vantor_core)
target_compile_definitions(test_port_resume PRIVATE
  VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>" VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>"
  VANTOR_PLOT_PROGRAM="$<TARGET_FILE:vantor-plot>")
add_dependencies(test_port_resume vantor-sim vantor-log vantor-plot)

# vantor-log --rotate on a pseudo-terminal: cuts at packet ends, a header in every CSV, each
# capture its own CSV's packets, every record once.
lumaret_add_test(test_log_rotation
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_log_rotation.cpp
  LIBS vantor_common vantor_core)
target_compile_definitions(test_log_rotation PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>")
add_dependencies(test_log_rotation vantor-log)

# Serial connection and port dialog, settings file, start-up, shut-down and help.
lumaret_add_test(test_settings_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_settings_file.cpp LIBS vantor_core)
lumaret_add_test(test_serial_connection SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_serial_connection.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/ui_driver.h LIBS lumaret_ui vantor_common)
# Another device under a lost port's name is a virtual module of another process.
target_compile_definitions(test_serial_connection PRIVATE VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>")
add_dependencies(test_serial_connection vantor-sim)
lumaret_add_test(test_lifecycle SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_lifecycle.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/ui_driver.h LIBS lumaret_ui vantor_common)
# The signal tests run the real program.
target_compile_definitions(test_lifecycle PRIVATE LUMARET_EXE="$<TARGET_FILE:lumaret>")
add_dependencies(test_lifecycle lumaret)
# Names as bytes, whole-file replacement of regular files only, a killed save's leftovers, locks.
lumaret_add_test(test_file_safety SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_file_safety.cpp LIBS vantor_core)
# What the box says when a port cannot be opened: busy through another link, loops, no serial port.
lumaret_add_test(test_port_refusals SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_port_refusals.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/ui_driver.h LIBS lumaret_ui vantor_common)

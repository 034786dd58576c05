lumaret_add_test(test_decoder SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_decoder.cpp LIBS vantor_core)
lumaret_add_test(test_register_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_register_text.cpp LIBS vantor_core)
lumaret_add_test(test_appliance_status SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_appliance_status.cpp LIBS vantor_core)
lumaret_add_test(test_serial_port SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_serial_port.cpp LIBS vantor_core vantor_common)
# The logger's message on a hang-up comes from the component.
target_compile_definitions(test_serial_port PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>")
add_dependencies(test_serial_port vantor-log)
lumaret_add_test(test_main_window SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_main_window.cpp LIBS lumaret_ui vantor_common)
lumaret_add_test(test_decode_tick SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_decode_tick.cpp LIBS lumaret_ui vantor_common)
lumaret_add_test(test_accessibility SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_accessibility.cpp LIBS lumaret_ui vantor_common)
lumaret_add_test(test_register_view SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_register_view.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/ui_driver.h LIBS lumaret_ui vantor_common)
# The same on a screen that scales by two: glyphs drawn for its pixels.
add_test(NAME test_register_view_scaled COMMAND test_register_view)
set_tests_properties(test_register_view_scaled PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2")
lumaret_add_test(test_message_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_message_text.cpp LIBS lumaret_ui)
lumaret_add_test(test_signal_pipe SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_signal_pipe.cpp LIBS vantor_core)
lumaret_add_test(test_keyboard SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_keyboard.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui_driver.h
                 LIBS lumaret_ui vantor_common)
# --help and --version of the programs themselves, run without a display.
target_compile_definitions(test_keyboard PRIVATE LUMARET_PROGRAM="$<TARGET_FILE:lumaret>" TOVRIN_PROGRAM="$<TARGET_FILE:tovrin>")
add_dependencies(test_keyboard lumaret tovrin)
lumaret_add_test(test_program_options SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_program_options.cpp LIBS program_options)
lumaret_add_test(test_status_line SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_status_line.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui_driver.h
                 LIBS lumaret_ui vantor_common)
lumaret_add_test(test_caption_ink SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_caption_ink.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui_driver.h
                 LIBS lumaret_ui vantor_common)
lumaret_add_test(test_packet_history SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_packet_history.cpp LIBS vantor_core)
lumaret_add_test(test_record_log_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_record_log_reader.cpp LIBS vantor_core)
lumaret_add_test(test_browsing SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_browsing.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui_driver.h
                 LIBS lumaret_ui vantor_common)
target_compile_definitions(test_browsing PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>")
add_dependencies(test_browsing vantor-log)
lumaret_add_test(test_window_fit SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_window_fit.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui_driver.h
                 LIBS lumaret_ui vantor_common)
# Scaled by two on a 1280 x 1024 screen: the view is taller than the screen's free area.
add_test(NAME test_window_fit_small_screen COMMAND test_window_fit)
set_tests_properties(
    test_window_fit_small_screen
    PROPERTIES ENVIRONMENT
               "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/data/small_screen.json;QT_SCALE_FACTOR=2;WINDOW_FIT_SMALL_SCREEN=1")

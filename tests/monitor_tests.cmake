lumaret_add_test(test_decoder SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_decoder.cpp LIBS lumaret_core)
lumaret_add_test(test_register_display SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_register_display.cpp LIBS lumaret_core)
lumaret_add_test(test_status_panel SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_status_panel.cpp LIBS lumaret_core)
lumaret_add_test(test_serial_port SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_serial_port.cpp LIBS lumaret_core vantor_pty)

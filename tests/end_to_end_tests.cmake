# The whole chain: the virtual module, the window driven through its menus and port dialog,
# and the packet logger on the same bytes.
lumaret_add_test(test_end_to_end
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_end_to_end.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui_driver.h
  LIBS lumaret_ui vantor_common)
target_compile_definitions(test_end_to_end PRIVATE
  VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>" VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>")
add_dependencies(test_end_to_end vantor-sim vantor-log)
set_tests_properties(test_end_to_end PROPERTIES TIMEOUT 120)

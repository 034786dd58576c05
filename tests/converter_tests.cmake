# Tovrin: the conversion routines on their own, and the window driven by
# real key and mouse events.
lumaret_add_test(test_conversions
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_conversions.cpp
  LIBS tovrin_core)
lumaret_add_test(test_converter_window
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_converter_window.cpp
  LIBS tovrin_ui)

# Lumaret and Tovrin where there is no display: a message and status 1, not an abort.
lumaret_add_test(test_no_display
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_no_display.cpp
  LIBS vantor_startup)
target_compile_definitions(test_no_display PRIVATE LUMARET_EXE="$<TARGET_FILE:lumaret>" TOVRIN_EXE="$<TARGET_FILE:tovrin>")
add_dependencies(test_no_display lumaret tovrin)

# Lumaret's and Tovrin's command lines, run as real processes: Qt's options open the window,
# anything else is a usage error.
lumaret_add_test(test_program_arguments
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_program_arguments.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tool_process.h
  LIBS program_options)
target_compile_definitions(test_program_arguments PRIVATE LUMARET_EXE="$<TARGET_FILE:lumaret>" TOVRIN_EXE="$<TARGET_FILE:tovrin>")
add_dependencies(test_program_arguments lumaret tovrin)

# Tovrin: the conversion routines on their own, and the window driven by
# real key and mouse events.
lumaret_add_test(test_conversions
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_conversions.cpp
  LIBS tovrin_core)
lumaret_add_test(test_converter_window
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_converter_window.cpp
  LIBS tovrin_ui)

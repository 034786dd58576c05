# Sources and destinations on the network: the addresses every tool takes.
lumaret_add_test(test_source_address SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_source_address.cpp LIBS lumaret_core)

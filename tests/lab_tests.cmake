# Sources and destinations on the network: the addresses every tool takes.
lumaret_add_test(test_source_address SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_source_address.cpp LIBS lumaret_core)
# A rig published on a private Mosquitto and a lab collected from it.
lumaret_add_test(test_publish SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_publish.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/mosquitto_broker.h LIBS vantor_log_network vantor_mqtt)
target_compile_definitions(test_publish PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>"
  VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>" VANTOR_PLOT_PROGRAM="$<TARGET_FILE:vantor-plot>")
add_dependencies(test_publish vantor-log vantor-sim vantor-plot)

# Sources and destinations on the network: the addresses every tool takes.
lumaret_add_test(test_source_address SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_source_address.cpp LIBS vantor_core)
# A rig published on a private Mosquitto and a lab collected from it.
lumaret_add_test(test_publish SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_publish.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/mosquitto_broker.h LIBS vantor_log_network vantor_mqtt)
target_compile_definitions(test_publish PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>"
  VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>" VANTOR_PLOT_PROGRAM="$<TARGET_FILE:vantor-plot>")
add_dependencies(test_publish vantor-log vantor-sim vantor-plot)
# A module read over the network (a private ser2net and Mosquitto), and the relay to a COMn.
lumaret_add_test(test_network_source SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_network_source.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/mosquitto_broker.h LIBS vantor_plot_ui vantor_mqtt vantor_sim_core vantor_core)
target_compile_definitions(test_network_source PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>"
  VANTOR_PLOT_PROGRAM="$<TARGET_FILE:vantor-plot>" VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>")
add_dependencies(test_network_source vantor-log vantor-plot vantor-sim)
# The collector's decisions on its own: sequence numbers, rig file names, the state after a kill.
lumaret_add_test(test_collector_decisions SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_collector_decisions.cpp LIBS vantor_log_network)
# The payload of a rig's raw topic, both versions, and the telnet client of an RFC 2217 port.
lumaret_add_test(test_raw_chunk SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_raw_chunk.cpp LIBS vantor_common)
lumaret_add_test(test_telnet_serial SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_telnet_serial.cpp LIBS vantor_common)

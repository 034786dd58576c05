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
# Records written to a private VictoriaMetrics as line protocol and read back from it.
lumaret_add_test(test_influx SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_influx.cpp ${CMAKE_CURRENT_SOURCE_DIR}/victoria_metrics.h
  ${CMAKE_CURRENT_SOURCE_DIR}/mosquitto_broker.h ${CMAKE_CURRENT_SOURCE_DIR}/tool_process.h LIBS vantor_log_network vantor_mqtt)
target_compile_definitions(test_influx PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>"
  VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>")
add_dependencies(test_influx vantor-log vantor-sim)
# The payload of a rig's raw topic, both versions, and the telnet client of an RFC 2217 port.
lumaret_add_test(test_raw_chunk SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_raw_chunk.cpp LIBS vantor_common)
lumaret_add_test(test_telnet_serial SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_telnet_serial.cpp LIBS vantor_common)
# Rules judged live by vantor-log: from a capture, through a pseudo-terminal, alarms on a private Mosquitto.
lumaret_add_test(test_live_rules SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_live_rules.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/mosquitto_broker.h LIBS vantor_log_live vantor_log_network vantor_mqtt vantor_common)
target_compile_definitions(test_live_rules PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>"
  VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>")
add_dependencies(test_live_rules vantor-log vantor-sim)
# The lab's page served by the collector, read by chromium and by scripts.
lumaret_add_test(test_lab_page SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_lab_page.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/mosquitto_broker.h ${CMAKE_CURRENT_SOURCE_DIR}/tool_process.h
  ${CMAKE_CURRENT_SOURCE_DIR}/devtools_browser.h LIBS vantor_mqtt Qt6::Network Qt6::Svg Qt6::Gui Qt6::WebSockets)
target_compile_definitions(test_lab_page PRIVATE VANTOR_LOG_PROGRAM="$<TARGET_FILE:vantor-log>"
  VANTOR_SIM_PROGRAM="$<TARGET_FILE:vantor-sim>" LAB_SHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(test_lab_page vantor-log vantor-sim)
set_tests_properties(test_lab_page PROPERTIES TIMEOUT 300)

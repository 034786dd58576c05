# The virtual module and the headless packet logger.
add_library(vantor_tools STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/simulation.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/packet_log.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/port_claim.cpp)
target_include_directories(vantor_tools PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vantor_tools PUBLIC lumaret_core Qt6::Core)

add_executable(vantor-sim ${CMAKE_CURRENT_SOURCE_DIR}/vantor_sim.cpp)
target_link_libraries(vantor-sim PRIVATE vantor_tools vantor_pty lumaret_core)

add_executable(vantor-log ${CMAKE_CURRENT_SOURCE_DIR}/vantor_log.cpp)
target_link_libraries(vantor-log PRIVATE vantor_tools vantor_pty lumaret_core)

foreach(program vantor-sim vantor-log)
  target_compile_definitions(${program} PRIVATE LUMARET_VERSION="${PROJECT_VERSION}")
endforeach()

install(TARGETS vantor-sim vantor-log RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The bash completions: through bash with bash-completion loaded, every option each program's
# --help lists is completed, and option values as their kind asks.
get_filename_component(bash_completion_root ${CMAKE_INSTALL_PREFIX}/${LUMARET_COMPLETIONS_DIR} DIRECTORY)
find_file(BASH_COMPLETION_SCRIPT bash_completion
          PATHS /usr/share/bash-completion ${bash_completion_root} NO_DEFAULT_PATH)
if(NOT BASH_COMPLETION_SCRIPT)
  message(FATAL_ERROR "bash-completion is needed for the completion test (scripts/common.sh installs it)")
endif()
lumaret_add_test(test_completion
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_completion.cpp)
get_property(completed GLOBAL PROPERTY LUMARET_MAN_PAGES)
set(programs)
foreach(program IN LISTS completed)
  list(APPEND programs "${program}=$<TARGET_FILE:${program}>")
endforeach()
string(REPLACE ";" "," programs "${programs}")
target_compile_definitions(test_completion PRIVATE
  COMPLETED_PROGRAMS="${programs}" COMPLETION_DIR="${PROJECT_BINARY_DIR}/completion"
  BASH_COMPLETION_SCRIPT="${BASH_COMPLETION_SCRIPT}")
add_dependencies(test_completion completions)

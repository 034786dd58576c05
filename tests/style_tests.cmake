# The sources follow the tree's .clang-format: a file that drifts fails here, naming itself.
find_program(CLANG_FORMAT NAMES clang-format-14 clang-format)
if(CLANG_FORMAT)
  file(GLOB_RECURSE style_sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/core/*.cpp ${PROJECT_SOURCE_DIR}/core/*.h
       ${PROJECT_SOURCE_DIR}/monitor/*.cpp ${PROJECT_SOURCE_DIR}/monitor/*.h
       ${PROJECT_SOURCE_DIR}/converter/*.cpp ${PROJECT_SOURCE_DIR}/converter/*.h
       ${PROJECT_SOURCE_DIR}/tools/*.cpp ${PROJECT_SOURCE_DIR}/tools/*.h
       ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.h
       ${PROJECT_SOURCE_DIR}/fuzz/*.cpp ${PROJECT_SOURCE_DIR}/fuzz/*.h
       ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h)
  add_test(NAME test_format COMMAND ${CLANG_FORMAT} --dry-run -Werror ${style_sources})
else()
  message(FATAL_ERROR "clang-format is needed for the style test (scripts/common.sh installs it)")
endif()

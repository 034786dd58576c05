add_test(NAME test_install
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/install-check
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/check_install.cmake)
# cpack reads the build tree; nothing else may be writing packages at the same time.
set_tests_properties(test_install PROPERTIES RUN_SERIAL TRUE)

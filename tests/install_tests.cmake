# The programs that have a manual page: every one (lumaret_add_man_page).
get_property(man_pages GLOBAL PROPERTY LUMARET_MAN_PAGES)
string(REPLACE ";" "," man_pages "${man_pages}")
add_test(NAME test_install
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/install-check
                 -DMAN_PAGES=${man_pages} -DCOMPLETIONS_DIR=${LUMARET_COMPLETIONS_DIR} -DHARDENED=${LUMARET_HARDENED}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/check_install.cmake)
# cpack reads the build tree; nothing else may be writing packages at the same time.
set_tests_properties(test_install PROPERTIES RUN_SERIAL TRUE)

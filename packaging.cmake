# One .deb with both programs and the companion tools; its library dependencies come
# from the binaries themselves (dpkg-shlibdeps).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "lumaret")
set(CPACK_PACKAGE_VENDOR "Lumaret developers")
set(CPACK_PACKAGE_CONTACT "Lumaret developers <dev@lumaret.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Register monitor and settings-word calculator for the Vantor module")
set(CPACK_PACKAGE_DESCRIPTION "Lumaret shows the register image that a Vantor module sends over its
programming port on every DEBUG instruction, with the dishwasher controller's
state beside it. Tovrin converts the controller's 16-bit settings word between
word, bytes, flag lights and minutes. Includes vantor-sim, a virtual module,
vantor-log, a headless packet logger, vantor-plot, which draws a capture
as a timeline of the wash programme, vantor-compare, which compares two
runs of the programme phase by phase, and vantor-check, which judges runs
by a file of rules.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Not linked, but needed: the fonts the windows are laid out for, and the window-system plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-dejavu-core, qt6-qpa-plugins")
# What Debian wants beside the programs: the copyright and a changelog (gzipped, as
# a native package's changelog.gz) in the package's documentation folder.
set(LUMARET_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${GZIP} -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${LUMARET_DOC_DIR})

# AppStream metadata for the two windowed programs, so software centres list them; the
# release is the changelog's newest, with its date.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.in trailers REGEX "^ -- ")
list(GET trailers 0 newest)
if(NOT newest MATCHES ", ([0-9]+) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog.in: no date in \"${newest}\"")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
string(LENGTH "${month}" digits)
if(digits EQUAL 1)
  set(month 0${month})
endif()
set(day ${CMAKE_MATCH_1})
string(LENGTH "${day}" digits)
if(digits EQUAL 1)
  set(day 0${day})
endif()
set(LUMARET_RELEASE_DATE ${CMAKE_MATCH_3}-${month}-${day})
foreach(component invalid.lumaret.lumaret invalid.lumaret.tovrin)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/metainfo/${component}.metainfo.xml
                 ${CMAKE_BINARY_DIR}/packaging/${component}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${component}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
endforeach()
include(CPack)

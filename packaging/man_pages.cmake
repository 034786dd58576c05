# Manual pages made at build time from each program's own --help and --version (help2man),
# so they never fall behind the options; installed gzipped, as Debian wants them.
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)

# lumaret_add_man_page(TARGET "what it is, for the whatis line")
# What --help does not say (exit status, files, environment, examples, see also) comes from
# packaging/man/TARGET.h2m, help2man's include file. The page is named by the command, as
# whatis finds it ("lumaret", not the window's "Lumaret").
function(lumaret_add_man_page target name)
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  set(include ${PROJECT_SOURCE_DIR}/packaging/man/${target}.h2m)
  if(NOT EXISTS ${include})
    message(FATAL_ERROR "${target} has no ${include}")
  endif()
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    # Headless: a windowed program only prints its help, and needs no display for that.
    # Default folders are shown as under any home ("~/.config/..."), not the builder's.
    COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_CONFIG_HOME HOME=~ QT_QPA_PLATFORM=offscreen
            ${HELP2MAN} --no-info --section=1 --source=Lumaret --name=${name} --include=${include}
            "--version-string=${target} ${PROJECT_VERSION}"
            --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${GZIP} -9nf ${page}
    DEPENDS ${target} ${include}
    COMMENT "Manual page for ${target}"
    VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set_property(GLOBAL APPEND PROPERTY LUMARET_MAN_PAGES ${target})
endfunction()

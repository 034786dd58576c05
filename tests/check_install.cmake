# Installs the build into a scratch DESTDIR and builds the .deb, then checks what a user gets:
# the files, the desktop entries and AppStream metadata, the manual pages and completions, and
# Debian's own checker on the package.
# Run by ctest with -DBUILD_DIR=... -DSCRATCH=... -DMAN_PAGES=a,b (programs with a manual page)
# -DCOMPLETIONS_DIR=share/... (where bash completions go, below the prefix) -DHARDENED=ON|OFF
# (whether the build has Debian's hardening flags: the sanitizer build has not, and is never
# what is shipped)
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

set(ENV{DESTDIR} "${SCRATCH}/root")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${err}")
endif()

string(REPLACE "," ";" man_pages "${MAN_PAGES}")
set(expected
  usr/bin/lumaret usr/bin/tovrin usr/bin/vantor-sim usr/bin/vantor-log usr/bin/vantor-plot usr/bin/vantor-compare
  usr/bin/vantor-check
  usr/share/applications/lumaret.desktop usr/share/applications/tovrin.desktop
  usr/share/icons/hicolor/scalable/apps/lumaret.svg usr/share/icons/hicolor/scalable/apps/tovrin.svg
  usr/share/doc/lumaret/copyright usr/share/doc/lumaret/changelog.gz
  usr/share/metainfo/invalid.lumaret.lumaret.metainfo.xml usr/share/metainfo/invalid.lumaret.tovrin.metainfo.xml)
foreach(program ${man_pages})
  list(APPEND expected usr/share/man/man1/${program}.1.gz usr/${COMPLETIONS_DIR}/${program})
endforeach()
file(GLOB_RECURSE installed RELATIVE "${SCRATCH}/root" "${SCRATCH}/root/*")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed tree differs:\n  got      ${installed}\n  expected ${expected}")
endif()
foreach(program lumaret tovrin vantor-sim vantor-log vantor-plot vantor-compare vantor-check)
  execute_process(COMMAND test -x "${SCRATCH}/root/usr/bin/${program}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${program} is not executable")
  endif()
endforeach()

foreach(entry lumaret tovrin)
  execute_process(COMMAND desktop-file-validate "${SCRATCH}/root/usr/share/applications/${entry}.desktop"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "${entry}.desktop does not validate: ${out}")
  endif()
  # Found by what a user types into a launcher's search, not only by the name.
  file(STRINGS "${SCRATCH}/root/usr/share/applications/${entry}.desktop" keywords REGEX "^Keywords=.+;")
  if(NOT keywords)
    message(FATAL_ERROR "${entry}.desktop has no Keywords=")
  endif()
  # The AppStream metadata: valid (no error and no warning, offline), and naming this entry.
  set(metainfo "${SCRATCH}/root/usr/share/metainfo/invalid.lumaret.${entry}.metainfo.xml")
  execute_process(COMMAND appstreamcli validate --no-net --no-color "${metainfo}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR out MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "${entry}'s metainfo does not validate: ${out}")
  endif()
  file(READ "${metainfo}" text)
  if(NOT text MATCHES "<launchable type=\"desktop-id\">${entry}[.]desktop</launchable>"
     OR NOT text MATCHES "<binary>${entry}</binary>")
    message(FATAL_ERROR "${entry}'s metainfo does not name ${entry}.desktop and ${entry}")
  endif()
endforeach()

# Each completion loads the way bash-completion loads one when the command is first completed:
# found by the command's name in the installed tree's completions folder.
foreach(program ${man_pages})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_DIRS=${SCRATCH}/root/usr/share
                          bash --norc --noprofile -c
                          "source /usr/share/bash-completion/bash_completion && __load_completion ${program} && shopt -s extdebug && declare -F \"$(complete -p ${program} | sed -E 's/.* -F ([^ ]+) .*/\\1/')\""
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "${SCRATCH}/root/usr/${COMPLETIONS_DIR}/${program}\n")
    message(FATAL_ERROR "bash-completion does not load ${program}'s completion from the installed tree: ${rc} ${out} ${err}")
  endif()
endforeach()

# The .deb: library dependencies found from the binaries, and the same files.
execute_process(COMMAND cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${SCRATCH}/deb"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${out}")
endif()
file(GLOB debs "${SCRATCH}/deb/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb, found: ${debs}")
endif()
execute_process(COMMAND dpkg-deb -f ${debs} Depends OUTPUT_VARIABLE depends)
foreach(needed libqt6widgets6 libqt6serialport6 libqt6svg6 libc6 fonts-liberation2)
  string(FIND "${depends}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "Depends lacks ${needed}: ${depends}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb -c ${debs} OUTPUT_VARIABLE contents)
foreach(path ${expected})
  string(FIND "${contents}" "./${path}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the .deb lacks ${path}")
  endif()
endforeach()
# A manual page reads with man as a user's would, and says what the program's --help says;
# beyond it, what --help does not: each of these sections, with something in it.
set(sections "EXIT STATUS" "FILES" "ENVIRONMENT" "EXAMPLES" "SEE ALSO")
foreach(program ${man_pages})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPAGER=cat MANWIDTH=100 LC_ALL=C.UTF-8
                          man -l "${SCRATCH}/root/usr/share/man/man1/${program}.1.gz"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE page ERROR_VARIABLE err)
  string(FIND "${page}" "--help" at)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR at EQUAL -1)
    message(FATAL_ERROR "man ${program}: status ${rc}, ${err}\n${page}")
  endif()
  # whatis and apropos find it by the command's name.
  if(NOT page MATCHES "\nNAME\n       ${program} - ")
    message(FATAL_ERROR "man ${program}: NAME does not start with ${program}")
  endif()
  foreach(section ${sections})
    if(NOT page MATCHES "\n${section}\n       [^ \n]")
      message(FATAL_ERROR "man ${program} has no ${section} section, or an empty one:\n${page}")
    endif()
  endforeach()
  # The exit statuses are numbered; the examples run the program; every page named under SEE
  # ALSO that is one of ours is installed.
  if(NOT page MATCHES "\nEXIT STATUS\n       0 ")
    message(FATAL_ERROR "man ${program}: EXIT STATUS does not start with status 0")
  endif()
  string(REGEX MATCH "\nEXAMPLES\n.*\nSEE ALSO\n" examples "${page}")
  if(NOT examples MATCHES "\n +${program}( |\n)")
    message(FATAL_ERROR "man ${program}: no example runs ${program}:\n${examples}")
  endif()
  string(REGEX MATCH "\nSEE ALSO\n[^\n]*" see_also "${page}")
  string(REGEX MATCHALL "(lumaret|tovrin|vantor-[a-z]+)\\(1\\)" named "${see_also}")
  if(NOT named)
    message(FATAL_ERROR "man ${program}: SEE ALSO names none of the other programs: ${see_also}")
  endif()
  foreach(reference ${named})
    string(REPLACE "(1)" "" other "${reference}")
    if(NOT EXISTS "${SCRATCH}/root/usr/share/man/man1/${other}.1.gz" OR other STREQUAL program)
      message(FATAL_ERROR "man ${program}: SEE ALSO names ${reference}, which is not another installed page")
    endif()
  endforeach()
  # What the program reads from its environment is told: the broker's credentials where its
  # help offers them, the ports folder's home where it takes --ports-dir.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen "${SCRATCH}/root/usr/bin/${program}" --help
                  OUTPUT_VARIABLE help ERROR_QUIET)
  string(REGEX MATCH "\nENVIRONMENT\n.*\nFILES\n" environment "${page}")
  string(REGEX MATCH "\nFILES\n.*\nEXAMPLES\n" files "${page}")
  foreach(variable VANTOR_MQTT_USERNAME VANTOR_MQTT_PASSWORD)
    if(help MATCHES "${variable}" AND NOT environment MATCHES "${variable}")
      message(FATAL_ERROR "man ${program}: ENVIRONMENT does not tell ${variable}")
    endif()
  endforeach()
  if(help MATCHES "--ports-dir" AND (NOT environment MATCHES "XDG_CONFIG_HOME" OR NOT files MATCHES "Lumaret/ports/COMn"))
    message(FATAL_ERROR "man ${program}: the ports folder and XDG_CONFIG_HOME are not told")
  endif()
endforeach()

# Debian's checker: no error and no warning; of its notes (-I), none on the hardening of the
# binaries, the desktop entries' keywords or the AppStream metadata. Its other notes and
# pedantic remarks are no user's concern.
execute_process(COMMAND lintian -I --tag-display-limit 0 ${debs} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc GREATER 2 OR err MATCHES "[Ee]rror")
  message(FATAL_ERROR "lintian did not run: status ${rc}, ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(noted "desktop-entry-lacks-keywords-entry|appstream-metadata-[a-z-]+")
if(HARDENED)
  string(APPEND noted "|hardening-[a-z-]+")
endif()
set(findings)
foreach(line ${lines})
  if(NOT line MATCHES "^[EW]: " AND NOT line MATCHES "^I: [^ ]+ (${noted}) ")
    continue()
  endif()
  list(APPEND findings "${line}")
endforeach()
if(findings)
  string(REPLACE ";" "\n  " findings "${findings}")
  message(FATAL_ERROR "lintian finds:\n  ${findings}")
endif()
message(STATUS "install tree, desktop entries, metadata, manual pages, completions and .deb are as expected; lintian is clean")

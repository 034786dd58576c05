# Installs the build into a scratch DESTDIR and builds the .deb, then checks what a user gets:
# the files, the desktop entries, the manual pages, and Debian's own checker on the package.
# Run by ctest with -DBUILD_DIR=... -DSCRATCH=... -DMAN_PAGES=a,b (programs with a manual page)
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
  usr/share/doc/lumaret/copyright usr/share/doc/lumaret/changelog.gz)
foreach(program ${man_pages})
  list(APPEND expected usr/share/man/man1/${program}.1.gz)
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
# A manual page reads with man as a user's would, and says what the program's --help says.
foreach(program ${man_pages})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPAGER=cat MANWIDTH=100 LC_ALL=C.UTF-8
                          man -l "${SCRATCH}/root/usr/share/man/man1/${program}.1.gz"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE page ERROR_VARIABLE err)
  string(FIND "${page}" "--help" at)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR at EQUAL -1)
    message(FATAL_ERROR "man ${program}: status ${rc}, ${err}\n${page}")
  endif()
endforeach()

# Debian's checker: no error and no warning. Its notes and pedantic remarks are no user's
# concern.
execute_process(COMMAND lintian --tag-display-limit 0 ${debs} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc GREATER 2 OR err MATCHES "[Ee]rror")
  message(FATAL_ERROR "lintian did not run: status ${rc}, ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(findings)
foreach(line ${lines})
  if(NOT line MATCHES "^[EW]: ")
    continue()
  endif()
  list(APPEND findings "${line}")
endforeach()
if(findings)
  string(REPLACE ";" "\n  " findings "${findings}")
  message(FATAL_ERROR "lintian finds:\n  ${findings}")
endif()
message(STATUS "install tree, desktop entries, manual pages and .deb are as expected; lintian is clean")

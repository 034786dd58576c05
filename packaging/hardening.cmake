# Debian's hardening flags for every program (dpkg-buildflags with hardening=+all): stack
# protector, _FORTIFY_SOURCE=2, format checks, PIE and full RELRO with immediate binding, so
# the package carries the protections Debian's own packages have. The sanitizer and fuzz
# builds go without: their interceptors and fortified functions do not mix.
option(LUMARET_HARDEN "Build with Debian's hardening flags (dpkg-buildflags hardening=+all)" ON)
set(LUMARET_HARDENED OFF)
if(LUMARET_HARDEN AND NOT LUMARET_SANITIZE AND NOT LUMARET_FUZZ)
  set(LUMARET_HARDENED ON)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    # Only the hardening: the build type chooses optimisation and debug information, and the
    # build tree's paths stay in it for the debugger.
    set(buildflags_env DEB_BUILD_MAINT_OPTIONS=hardening=+all\ reproducible=-all DEB_CFLAGS_MAINT_STRIP=-g\ -O2
                       DEB_CXXFLAGS_MAINT_STRIP=-g\ -O2)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env ${buildflags_env} ${DPKG_BUILDFLAGS} --get ${kind}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(LUMARET_HARDENING_${kind} UNIX_COMMAND "${flags}")
    endforeach()
  else()
    # Elsewhere the same set by hand.
    set(LUMARET_HARDENING_CPPFLAGS -D_FORTIFY_SOURCE=2)
    set(LUMARET_HARDENING_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
    set(LUMARET_HARDENING_LDFLAGS -Wl,-z,relro -Wl,-z,now)
  endif()
  # _FORTIFY_SOURCE needs the optimiser; an unoptimised build would only warn about it.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${LUMARET_HARDENING_CPPFLAGS}>" ${LUMARET_HARDENING_CXXFLAGS})
  add_link_options(${LUMARET_HARDENING_LDFLAGS})
  # Position-independent executables, as Debian's compilers make them by default.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  message(STATUS "Hardening: ${LUMARET_HARDENING_CPPFLAGS} ${LUMARET_HARDENING_CXXFLAGS} ${LUMARET_HARDENING_LDFLAGS}, PIE")
endif()

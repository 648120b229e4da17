# The distribution's compiler and linker flags, taken from dpkg-buildflags as Debian's own
# packages take them, with every hardening feature on: fortified C library calls
# (_FORTIFY_SOURCE), the stack protector, read-only relocations bound at start-up (relro, now) and
# a position-independent executable. What dpkg-buildflags reads from the environment
# (DEB_BUILD_OPTIONS, DEB_CXXFLAGS_APPEND, DEB_BUILD_MAINT_OPTIONS, ...) still applies. The flags
# come before those of the build type, so the release build keeps its optimization level.
option(KAVUNO_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" OFF)

if(KAVUNO_HARDENING)
  if(WIN32)
    message(FATAL_ERROR "KAVUNO_HARDENING takes the flags of Debian's ELF builds; it is for Linux builds only")
  endif()
  find_program(KAVUNO_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT KAVUNO_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags (dpkg-dev) gives the hardening flags; scripts/install-deps installs it")
  endif()

  # Features the environment asks for come after, so that it may still turn one off.
  string(STRIP "hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}" kavuno_maint_options)
  foreach(kavuno_kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
    # From the source directory, so that -ffile-prefix-map turns its path into ".".
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${kavuno_maint_options}"
              ${KAVUNO_DPKG_BUILDFLAGS} --get ${kavuno_kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE kavuno_flags_${kavuno_kind}
      OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE kavuno_result)
    if(NOT kavuno_result EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kavuno_kind} failed: ${kavuno_result}")
    endif()
  endforeach()
  string(APPEND CMAKE_CXX_FLAGS " ${kavuno_flags_CPPFLAGS} ${kavuno_flags_CXXFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${kavuno_flags_LDFLAGS}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${kavuno_flags_LDFLAGS}")

  # Position-independent executables, whether or not the compiler makes them by default.
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  message(STATUS "Hardening flags: ${kavuno_flags_CPPFLAGS} ${kavuno_flags_CXXFLAGS} | ${kavuno_flags_LDFLAGS}")
endif()

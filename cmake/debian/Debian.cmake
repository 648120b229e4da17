# The Debian package's control fields and the files only it carries, written into
# <build dir>/debian: the maintainer scripts, the list of conffiles, the copyright file in the
# machine-readable format (from LICENSE), the Debian changelog and lintian's overrides.
# PackageStaging.cmake puts them into the staged tree.

set(kavuno_debian_dir ${CMAKE_BINARY_DIR}/debian)
set(KAVUNO_DEBIAN_VERSION ${PROJECT_VERSION}-${KAVUNO_DEBIAN_REVISION})
set(KAVUNO_DEBIAN_SAMPLE_DIR /usr/${KAVUNO_SAMPLE_DIR})

set(CPACK_DEBIAN_PACKAGE_RELEASE ${KAVUNO_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KAVUNO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION [[
KaVuNo lists one M3U playlist per station as a numbered menu in the
terminal, plays the chosen stream with an external media player (mpv by
default) in the background and comes straight back to the menu.

Settings: /etc/kavuno/kavuno.ini; stations: /etc/kavuno/streams; see
kavuno(1).]])
# Depends comes from the executable's shared libraries (dpkg-shlibdeps, from dpkg-dev): the C
# and C++ runtime, and for kavuno-stations utf8proc, libcurl and expat. The player is a separate
# program, chosen in the settings.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS mpv)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

configure_file(${CMAKE_CURRENT_LIST_DIR}/postinst.in ${kavuno_debian_dir}/postinst @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/postrm.in ${kavuno_debian_dir}/postrm @ONLY)

# Only the settings file is a conffile. The samples are copied by postinst instead.
file(CONFIGURE OUTPUT ${kavuno_debian_dir}/conffiles CONTENT "/etc/kavuno/kavuno.ini\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${kavuno_debian_dir}/conffiles ${kavuno_debian_dir}/postinst ${kavuno_debian_dir}/postrm)

# copyright: the notice and the licence text of LICENSE, in the machine-readable format.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE kavuno_license_lines)
set(kavuno_holder "")
set(kavuno_license_text "")
set(kavuno_in_text FALSE)
foreach(kavuno_line IN LISTS kavuno_license_lines)
  if(kavuno_line MATCHES "^Copyright \\(c\\) (.+)$")
    set(kavuno_holder "${CMAKE_MATCH_1}")
    set(kavuno_in_text TRUE)
  elseif(kavuno_in_text)
    if("${kavuno_line}" STREQUAL "")
      if(NOT "${kavuno_license_text}" STREQUAL "")
        string(APPEND kavuno_license_text " .\n")
      endif()
    else()
      string(APPEND kavuno_license_text " ${kavuno_line}\n")
    endif()
  endif()
endforeach()
if("${kavuno_holder}" STREQUAL "" OR "${kavuno_license_text}" STREQUAL "")
  message(FATAL_ERROR "LICENSE has no 'Copyright (c) ...' line followed by the licence text")
endif()
file(WRITE ${kavuno_debian_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: KaVuNo
Upstream-Contact: ${KAVUNO_PACKAGE_MAINTAINER}

Files: *
Copyright: ${kavuno_holder}
License: Expat

License: Expat
${kavuno_license_text}")

# The Debian changelog: one entry for this version. Its date is SOURCE_DATE_EPOCH's when that is
# set (reproducible builds), else the time of configuring.
string(TIMESTAMP KAVUNO_DEBIAN_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${kavuno_debian_dir}/changelog @ONLY)

configure_file(${CMAKE_CURRENT_LIST_DIR}/lintian-overrides ${kavuno_debian_dir}/lintian-overrides COPYONLY)

set(CPACK_KAVUNO_DEBIAN_DIR ${kavuno_debian_dir})
set(CPACK_KAVUNO_STRIP ${CMAKE_STRIP})

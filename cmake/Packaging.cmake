# Installation and packages.
#
# The program finds its settings file, its stream directory and its catalogs beside the real path
# of its executable, so they are installed together into one program directory:
#
#   <prefix>/lib/kavuno/kavuno               the executable
#   <prefix>/lib/kavuno/locale/              the compiled catalogs, <language>/LC_MESSAGES/kavuno.mo
#   <prefix>/lib/kavuno/kavuno.ini.example   every key with its default, commented
#   <prefix>/lib/kavuno/kavuno.ini           the settings file, made from the example if absent
#   <prefix>/lib/kavuno/streams/             the sample playlists, if it holds no playlist yet
#   <prefix>/bin/kavuno                      a relative symbolic link to ../lib/kavuno/kavuno
#   <prefix>/share/man/man1/kavuno.1         the manual page
#
# A re-install or an upgrade never overwrites what belongs to the user: the example is always
# brought up to date, but kavuno.ini is written only when there is none, and the sample playlists
# only into a stream directory without playlists (so edited, added and deleted playlists all stay
# as the user left them). The Debian package moves the settings file and the sample playlists to
# /etc/kavuno as dpkg conffiles, and the .tar.gz leaves kavuno.ini out (see PackageStaging.cmake).

set(KAVUNO_PROGRAM_DIR lib/kavuno)

install(TARGETS kavuno RUNTIME DESTINATION ${KAVUNO_PROGRAM_DIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/locale DESTINATION ${KAVUNO_PROGRAM_DIR}
        FILES_MATCHING PATTERN "*.mo")
install(FILES ${PROJECT_SOURCE_DIR}/kavuno.ini.example DESTINATION ${KAVUNO_PROGRAM_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/kavuno.1 DESTINATION share/man/man1)

# The launcher: a symbolic link made in the build tree and installed as a link. The program
# resolves its real path, so its program directory stays the installed one.
file(RELATIVE_PATH kavuno_launcher_target /bin /${KAVUNO_PROGRAM_DIR}/kavuno)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/launcher)
file(CREATE_LINK ${kavuno_launcher_target} ${CMAKE_BINARY_DIR}/launcher/kavuno SYMBOLIC)
install(PROGRAMS ${CMAKE_BINARY_DIR}/launcher/kavuno DESTINATION bin)

# The user's files, each written only where the user has none.
file(GLOB kavuno_sample_playlists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/streams/*.m3u)
set(kavuno_sample_arguments)
foreach(kavuno_playlist IN LISTS kavuno_sample_playlists)
  string(APPEND kavuno_sample_arguments " [[${kavuno_playlist}]]")
endforeach()
string(CONFIGURE [==[
# file(INSTALL) puts DESTDIR in front of an absolute destination; the checks do it by hand.
set(kavuno_program_dir "${CMAKE_INSTALL_PREFIX}/@KAVUNO_PROGRAM_DIR@")
set(kavuno_staged_dir "$ENV{DESTDIR}${kavuno_program_dir}")

if(NOT EXISTS "${kavuno_staged_dir}/kavuno.ini" AND NOT IS_SYMLINK "${kavuno_staged_dir}/kavuno.ini")
  file(INSTALL [[@PROJECT_SOURCE_DIR@/kavuno.ini.example]] DESTINATION "${kavuno_program_dir}"
       RENAME kavuno.ini)
else()
  message(STATUS "Keeping: ${kavuno_staged_dir}/kavuno.ini")
endif()

# A playlist is what the program lists: an entry whose name has something before its last dot
# and ends in .m3u in any letter case. Hidden entries count.
set(kavuno_streams "${kavuno_staged_dir}/streams")
set(kavuno_playlists)
if(IS_DIRECTORY "${kavuno_streams}")
  file(GLOB kavuno_playlists LIST_DIRECTORIES true RELATIVE "${kavuno_streams}" "${kavuno_streams}/*")
  list(FILTER kavuno_playlists INCLUDE REGEX "^.+\\.[mM]3[uU]$")
elseif(EXISTS "${kavuno_streams}" OR IS_SYMLINK "${kavuno_streams}")
  set(kavuno_playlists "(not a directory)")
endif()
if("${kavuno_playlists}" STREQUAL "")
  file(INSTALL@kavuno_sample_arguments@ DESTINATION "${kavuno_program_dir}/streams")
else()
  message(STATUS "Keeping: ${kavuno_streams}")
endif()
]==] kavuno_install_user_files @ONLY)
install(CODE "${kavuno_install_user_files}")

# Packages: a Debian package and a .tar.gz of the same tree. Build the program first, then run
# cpack in the build directory (or: cmake --build <build dir> --target package).
set(KAVUNO_PACKAGE_MAINTAINER "KaVuNo developers <kavuno@localhost>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME kavuno)
set(CPACK_PACKAGE_VENDOR KaVuNo)
set(CPACK_PACKAGE_CONTACT "${KAVUNO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION [[
KaVuNo lists one M3U playlist per station as a numbered menu in the
terminal, plays the chosen stream with an external media player (mpv by
default) in the background and comes straight back to the menu.
Settings: /etc/kavuno/kavuno.ini; stations: /etc/kavuno/streams; see kavuno(1).]])
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake)
set(CPACK_KAVUNO_PROGRAM_DIR ${KAVUNO_PROGRAM_DIR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the executables' shared libraries (dpkg-shlibdeps, from dpkg-dev): the C
# and C++ runtime, and for kavuno-stations libcurl and expat where it is built with them. The
# player is a separate program, chosen in the settings.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS mpv)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The conffiles: dpkg keeps a user's changes to these (and a deletion) across upgrades.
set(kavuno_conffiles "/etc/kavuno/kavuno.ini\n")
foreach(kavuno_playlist IN LISTS kavuno_sample_playlists)
  cmake_path(GET kavuno_playlist FILENAME kavuno_playlist_name)
  string(APPEND kavuno_conffiles "/etc/kavuno/streams/${kavuno_playlist_name}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/debian/conffiles CONTENT "${kavuno_conffiles}" @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/BUILD/" "/out/")

include(CPack)

# Installation.
#
# The program finds its settings file, its stream directory and its catalogs beside the real path
# of its executable, so they are installed together into one program directory. On Linux:
#
#   <prefix>/lib/kavuno/kavuno               the executable
#   <prefix>/lib/kavuno/kavuno-stations      the companion that adds and imports stations, which
#                                            uses the launcher's settings, catalogs and directory
#   <prefix>/lib/kavuno/locale/              the compiled catalogs, <language>/LC_MESSAGES/kavuno.mo
#   <prefix>/lib/kavuno/kavuno.ini.example   every key with its default, commented
#   <prefix>/lib/kavuno/kavuno.ini           the settings file, made from the example if absent
#   <prefix>/lib/kavuno/streams/             the stream directory: the samples, if it holds no
#                                            playlist yet
#   <prefix>/bin/kavuno                      a relative symbolic link to ../lib/kavuno/kavuno
#   <prefix>/bin/kavuno-stations             the same for kavuno-stations
#   <prefix>/share/kavuno/streams/           the sample playlists as shipped
#   <prefix>/share/man/man1/kavuno.1         the manual pages, and kavuno-stations.1
#   <prefix>/share/bash-completion/completions/kavuno, <prefix>/share/zsh/site-functions/_kavuno,
#   <prefix>/share/fish/vendor_completions.d/kavuno.fish
#                                            completion for bash, zsh and fish
#   <prefix>/share/doc/kavuno/               README.md, CHANGELOG.md, LICENSE
#
# On Windows the prefix is the program directory: kavuno.exe, kavuno-stations.exe, locale\,
# kavuno.ini.example, kavuno.ini, streams\, the samples as shipped in samples\, LICENSE.txt and
# README.md.
#
# A re-install or an upgrade never overwrites what belongs to the user: the example and the
# shipped samples are always brought up to date, but kavuno.ini is written only when there is
# none, and the sample playlists go into the stream directory only when it holds no playlist (so
# edited, added and deleted playlists all stay as the user left them). The packages rearrange
# this tree (PackageStaging.cmake).

if(WIN32)
  set(KAVUNO_PROGRAM_DIR .)
  set(KAVUNO_SAMPLE_DIR samples)
else()
  set(KAVUNO_PROGRAM_DIR lib/kavuno)
  set(KAVUNO_SAMPLE_DIR share/kavuno/streams)
endif()

install(TARGETS kavuno kavuno_stations RUNTIME DESTINATION ${KAVUNO_PROGRAM_DIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/locale DESTINATION ${KAVUNO_PROGRAM_DIR}
        FILES_MATCHING PATTERN "*.mo")
install(FILES ${PROJECT_SOURCE_DIR}/kavuno.ini.example DESTINATION ${KAVUNO_PROGRAM_DIR})

file(GLOB kavuno_sample_playlists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/streams/*.m3u)
install(FILES ${kavuno_sample_playlists} DESTINATION ${KAVUNO_SAMPLE_DIR})

# The manual page, with the version filled in; `man BUILD/kavuno.1` shows it from the build tree.
configure_file(${PROJECT_SOURCE_DIR}/doc/kavuno.1.in ${CMAKE_BINARY_DIR}/kavuno.1 @ONLY)

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
else()
  install(FILES ${CMAKE_BINARY_DIR}/kavuno.1 ${PROJECT_SOURCE_DIR}/doc/kavuno-stations.1 DESTINATION share/man/man1)

  # The launcher: a symbolic link made in the build tree and installed as a link. The program
  # resolves its real path, so its program directory stays the installed one.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/launcher)
  foreach(kavuno_program kavuno kavuno-stations)
    file(RELATIVE_PATH kavuno_launcher_target /bin /${KAVUNO_PROGRAM_DIR}/${kavuno_program})
    file(CREATE_LINK ${kavuno_launcher_target} ${CMAKE_BINARY_DIR}/launcher/${kavuno_program} SYMBOLIC)
    install(PROGRAMS ${CMAKE_BINARY_DIR}/launcher/${kavuno_program} DESTINATION bin)
  endforeach()

  # Shell completion, where each shell looks for it below the prefix. zsh's site-functions is
  # the place for software a site installs itself; the Debian package moves the file to
  # vendor-completions, the place for packages.
  set(kavuno_completions ${PROJECT_SOURCE_DIR}/completions)
  install(FILES ${kavuno_completions}/kavuno.bash DESTINATION share/bash-completion/completions
          RENAME kavuno)
  install(FILES ${kavuno_completions}/_kavuno DESTINATION share/zsh/site-functions)
  install(FILES ${kavuno_completions}/kavuno.fish DESTINATION share/fish/vendor_completions.d)

  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION share/doc/kavuno)
endif()

# The user's files, each written only where the user has none.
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

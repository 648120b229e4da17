# Run by CPack on its staging tree, after the install and before the package is made from it.
#
# Debian package: the user's files move to /etc/kavuno, where dpkg treats them as conffiles (it
# keeps a user's changes and deletions across upgrades and removes them only on purge), and the
# program directory links to them, so that the program still finds them beside its executable:
#   /usr/lib/kavuno/kavuno.ini -> /etc/kavuno/kavuno.ini
#   /usr/lib/kavuno/streams    -> /etc/kavuno/streams
# The manual page is compressed, as Debian expects.
#
# .tar.gz: kavuno.ini is left out, so that unpacking a newer archive over an installed tree keeps
# the user's settings; kavuno.ini.example is there to be copied.

set(kavuno_root "${CPACK_TEMPORARY_DIRECTORY}")
if(CPACK_PACKAGING_INSTALL_PREFIX AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/")
  string(APPEND kavuno_root "${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
set(kavuno_program "${kavuno_root}/${CPACK_KAVUNO_PROGRAM_DIR}")
if(NOT EXISTS "${kavuno_program}/kavuno")
  message(FATAL_ERROR "The staging tree lacks ${kavuno_program}/kavuno")
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  set(kavuno_etc "${CPACK_TEMPORARY_DIRECTORY}/etc/kavuno")
  file(MAKE_DIRECTORY "${kavuno_etc}")
  foreach(kavuno_entry IN ITEMS kavuno.ini streams)
    file(RENAME "${kavuno_program}/${kavuno_entry}" "${kavuno_etc}/${kavuno_entry}")
    file(CREATE_LINK "/etc/kavuno/${kavuno_entry}" "${kavuno_program}/${kavuno_entry}" SYMBOLIC)
  endforeach()

  file(GLOB kavuno_manual_pages "${kavuno_root}/share/man/man1/*.1")
  foreach(kavuno_page IN LISTS kavuno_manual_pages)
    execute_process(COMMAND gzip -9 --no-name "${kavuno_page}" RESULT_VARIABLE kavuno_result)
    if(NOT kavuno_result EQUAL 0)
      message(FATAL_ERROR "gzip ${kavuno_page}: ${kavuno_result}")
    endif()
  endforeach()
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  file(REMOVE "${kavuno_program}/kavuno.ini")
endif()

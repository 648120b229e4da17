# Run by CPack on its staging tree, after the install and before the package is made from it.
# The install tree (Install.cmake) holds the user's files, kavuno.ini and the stream directory
# with the samples; each package handles them in its own way:
#
# Debian package: the settings file moves to /etc/kavuno as a conffile, and the program directory
# links to /etc/kavuno/kavuno.ini and /etc/kavuno/streams, so that the program still finds them
# beside its executable. The stream directory itself is not in the package: postinst makes it on
# the first installation from the samples in /usr/share/kavuno/streams. The documentation is laid
# out and compressed as Debian wants it, with the copyright file, the changelogs and lintian's
# overrides from <build dir>/debian; zsh's completion goes where zsh looks for packages' ones.
#
# .tar.gz and ZIP: kavuno.ini is left out, so that unpacking a newer archive over an installed
# tree keeps the user's settings; kavuno.ini.example is there to be copied. The ZIP holds the
# samples in streams\ only.
#
# Windows installer: neither kavuno.ini nor streams\ is in it (the installer makes them from the
# example and the samples, only where they are missing), so its uninstaller never removes them.

set(kavuno_root "${CPACK_TEMPORARY_DIRECTORY}")
if(CPACK_PACKAGING_INSTALL_PREFIX AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/")
  string(APPEND kavuno_root "${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
set(kavuno_program "${kavuno_root}/${CPACK_KAVUNO_PROGRAM_DIR}")
if(NOT EXISTS "${kavuno_program}/kavuno" AND NOT EXISTS "${kavuno_program}/kavuno.exe")
  message(FATAL_ERROR "The staging tree lacks the executable in ${kavuno_program}")
endif()

function(kavuno_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${result}")
  endif()
endfunction()

# Compresses FILE into DESTINATION as Debian does it: gzip -9, without name or time stamp.
function(kavuno_gzip file destination)
  execute_process(COMMAND gzip -9 --no-name --stdout "${file}" OUTPUT_FILE "${destination}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${file}: ${result}")
  endif()
  file(REMOVE "${file}")
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  set(kavuno_etc "${CPACK_TEMPORARY_DIRECTORY}/etc/kavuno")
  file(MAKE_DIRECTORY "${kavuno_etc}")
  file(RENAME "${kavuno_program}/kavuno.ini" "${kavuno_etc}/kavuno.ini")
  file(CREATE_LINK /etc/kavuno/kavuno.ini "${kavuno_program}/kavuno.ini" SYMBOLIC)
  file(REMOVE_RECURSE "${kavuno_program}/streams")
  file(CREATE_LINK /etc/kavuno/streams "${kavuno_program}/streams" SYMBOLIC)

  # CPack strips the executables of their symbols; the notes of the compiler go as well, as
  # Debian's packaging tools strip them.
  foreach(kavuno_executable kavuno kavuno-stations)
    kavuno_run(${CPACK_KAVUNO_STRIP} --remove-section=.comment --remove-section=.note
               "${kavuno_program}/${kavuno_executable}")
  endforeach()

  file(GLOB kavuno_manual_pages "${kavuno_root}/share/man/man1/*.1")
  foreach(kavuno_page IN LISTS kavuno_manual_pages)
    kavuno_gzip("${kavuno_page}" "${kavuno_page}.gz")
  endforeach()

  set(kavuno_zsh "${kavuno_root}/share/zsh")
  file(MAKE_DIRECTORY "${kavuno_zsh}/vendor-completions")
  file(RENAME "${kavuno_zsh}/site-functions/_kavuno" "${kavuno_zsh}/vendor-completions/_kavuno")
  file(REMOVE_RECURSE "${kavuno_zsh}/site-functions")

  set(kavuno_doc "${kavuno_root}/share/doc/kavuno")
  set(kavuno_debian "${CPACK_KAVUNO_DEBIAN_DIR}")
  file(REMOVE "${kavuno_doc}/LICENSE")
  kavuno_gzip("${kavuno_doc}/README.md" "${kavuno_doc}/README.md.gz")
  kavuno_gzip("${kavuno_doc}/CHANGELOG.md" "${kavuno_doc}/changelog.gz")
  file(COPY "${kavuno_debian}/copyright" DESTINATION "${kavuno_doc}")
  file(COPY "${kavuno_debian}/changelog" DESTINATION "${kavuno_doc}")
  kavuno_gzip("${kavuno_doc}/changelog" "${kavuno_doc}/changelog.Debian.gz")

  file(MAKE_DIRECTORY "${kavuno_root}/share/lintian/overrides")
  file(COPY_FILE "${kavuno_debian}/lintian-overrides" "${kavuno_root}/share/lintian/overrides/kavuno")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  file(REMOVE "${kavuno_program}/kavuno.ini")
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  file(REMOVE "${kavuno_program}/kavuno.ini")
  file(REMOVE_RECURSE "${kavuno_root}/${CPACK_KAVUNO_SAMPLE_DIR}")
elseif(CPACK_GENERATOR STREQUAL "NSIS")
  file(REMOVE "${kavuno_program}/kavuno.ini")
  file(REMOVE_RECURSE "${kavuno_program}/streams")
endif()

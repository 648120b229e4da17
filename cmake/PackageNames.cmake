# Run by CPack after it made a package: beside each package, a link with a name that holds no
# version leads to it, so that commands and scripts can name the newest package whatever its
# version and however many older ones lie beside it:
#   kavuno_<version>-<revision>_<arch>.deb -> kavuno.deb
#   kavuno-<version>-<system>.<ending>     -> kavuno-<system>.<ending>
# CPack runs this before it copies the package from its staging area into the package directory.
set(kavuno_directory "${CPACK_PACKAGE_DIRECTORY}")
foreach(kavuno_package IN LISTS CPACK_PACKAGE_FILES)
  cmake_path(GET kavuno_package FILENAME kavuno_name)
  if(kavuno_name MATCHES "\\.deb$")
    set(kavuno_stable_name "${CPACK_PACKAGE_NAME}.deb")
  else()
    string(REPLACE "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-" "${CPACK_PACKAGE_NAME}-"
                   kavuno_stable_name "${kavuno_name}")
  endif()
  if(kavuno_stable_name STREQUAL kavuno_name)
    message(FATAL_ERROR "No name without the version for ${kavuno_name}")
  endif()
  file(REMOVE "${kavuno_directory}/${kavuno_stable_name}")
  file(CREATE_LINK "${kavuno_name}" "${kavuno_directory}/${kavuno_stable_name}" SYMBOLIC)
  message(STATUS "Package: ${kavuno_directory}/${kavuno_stable_name} -> ${kavuno_name}")
endforeach()

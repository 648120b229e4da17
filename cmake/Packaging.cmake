# Packages, made by CPack from the installed tree (Install.cmake), each with the version of
# project() in CMakeLists.txt:
#
#   Linux:   kavuno_<version>-<revision>_<arch>.deb, a Debian package (layout below)
#            kavuno-<version>-Linux.tar.gz, the tree of `cmake --install` without kavuno.ini
#   Windows: kavuno-<version>-win64.zip, the portable program directory
#            kavuno-<version>-win64.exe, an installer (NSIS) for the current user
#
# Each package also gets a name without the version beside it (PackageNames.cmake): kavuno.deb,
# kavuno-Linux.tar.gz, kavuno-win64.zip and kavuno-win64.exe, links to the newest ones.
# Build the program first, then run cpack in the build directory, or: cmake --workflow --preset
# package (Linux), cmake --workflow --preset windows-package (Windows).
#
# The Debian package:
#   /usr/lib/kavuno/                 the program directory: kavuno, locale/, kavuno.ini.example
#   /usr/bin/kavuno                  a link to ../lib/kavuno/kavuno
#   /etc/kavuno/kavuno.ini           the settings file, a conffile; /usr/lib/kavuno/kavuno.ini
#                                    links to it
#   /etc/kavuno/streams/             the stream directory, which /usr/lib/kavuno/streams links
#                                    to: made by postinst on the first installation, with copies
#                                    of the samples, and the administrator's from then on
#   /usr/share/kavuno/streams/       the sample stations as shipped
#   /usr/share/doc/kavuno/           copyright, changelog.Debian.gz, changelog.gz, README.md.gz
#   the manual page, shell completion and lintian's overrides
# The samples are no conffiles: an upgrade never asks about them, and never brings back one that
# was deleted. dpkg-buildflags' hardening flags come with the release build (Hardening.cmake).

# The one place that names the maintainer: the Debian package's Maintainer field, its copyright
# and changelog, and the installers' contact all take it from here. The default's domain is the
# reserved example.org: whoever makes packages for others sets their own address.
if(KAVUNO_PACKAGE_MAINTAINER STREQUAL "KaVuNo developers <kavuno@localhost>")
  # The former default, on localhost, which Debian's tools reject.
  unset(KAVUNO_PACKAGE_MAINTAINER CACHE)
endif()
set(KAVUNO_PACKAGE_MAINTAINER "The KaVuNo developers <kavuno@example.org>"
    CACHE STRING "The maintainer of the packages, as 'Name <address>'")
if(NOT KAVUNO_PACKAGE_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$"
   OR KAVUNO_PACKAGE_MAINTAINER MATCHES "@localhost")
  message(FATAL_ERROR "KAVUNO_PACKAGE_MAINTAINER is '${KAVUNO_PACKAGE_MAINTAINER}'; it must be "
                      "'Name <user@domain>', not on localhost")
endif()
# Packages made here are not Debian's own: the revision begins with 0, so that a package of the
# same version from Debian (-1) would count as newer, and it needs no bug of Debian to close.
set(KAVUNO_DEBIAN_REVISION 0kavuno1
    CACHE STRING "The Debian revision: the package's version is <project version>-<revision>")

set(CPACK_PACKAGE_NAME kavuno)
set(CPACK_PACKAGE_VENDOR KaVuNo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KAVUNO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageNames.cmake)
# For the staging script.
set(CPACK_KAVUNO_PROGRAM_DIR ${KAVUNO_PROGRAM_DIR})
set(CPACK_KAVUNO_SAMPLE_DIR ${KAVUNO_SAMPLE_DIR})

if(WIN32)
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_SYSTEM_NAME win64)
  # The installer is made from cmake/windows/NSIS.template.in: see there.
  set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY KaVuNo)
  set(CPACK_NSIS_PACKAGE_NAME KaVuNo)
  set(CPACK_NSIS_DISPLAY_NAME KaVuNo)
  set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
  # The file version of the installer has four numbers.
  string(REGEX MATCHALL "[0-9]+" kavuno_version_numbers "${PROJECT_VERSION}.0.0.0")
  list(SUBLIST kavuno_version_numbers 0 4 kavuno_version_numbers)
  list(JOIN kavuno_version_numbers . CPACK_KAVUNO_FILE_VERSION)
else()
  set(CPACK_GENERATOR DEB TGZ)
  include(${CMAKE_CURRENT_LIST_DIR}/debian/Debian.cmake)
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/BUILD/" "/out/")

include(CPack)

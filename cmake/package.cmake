# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers

# The Debian package: `cpack -G DEB` in a build tree (`make package` at the
# top builds one in release mode). Everything comes from the install rules.
find_program(PELMAK_DPKG dpkg)
if(PELMAK_DPKG)
  execute_process(COMMAND ${PELMAK_DPKG} --print-architecture
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelmak)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${PELMAK_CREDITS_AUTHOR}")
set(CPACK_PACKAGE_CONTACT "${PELMAK_CREDITS_AUTHOR} <${PELMAK_CREDITS_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shoot down the bouncing ball, a small arcade game")
set(CPACK_PACKAGE_DESCRIPTION
    "Pelmak is a small single-player arcade game from the DOS era, rebuilt so\n"
    "that it plays exactly as it did. Steer a triangular ship along the bottom\n"
    "of a 16-colour screen and fire discs at a ball that sweeps, sinks and\n"
    "bounces ever lower, with tones from the PC speaker.\n"
    "\n"
    "Games can be recorded as key files and played back, in the window or\n"
    "headless, with traces, screenshots and the sound as a WAV file.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The staging script strips the binary as Debian does (see deb-staging.cmake).
set(CPACK_PELMAK_STRIP ${CMAKE_STRIP})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb-staging.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PELMAK_CREDITS_WEB}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)

# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers

# What `cmake --install` puts under the prefix: the game, its desktop entry and
# software-centre entry, its icons, its manual page, its documentation and the
# demo games.
include(GNUInstallDirs)

set(PELMAK_INSTALL_GAMESDIR games CACHE STRING "Where the pelmak binary goes, under the prefix")
set(PELMAK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# The recorded demo games, to play back with --replay.
set(PELMAK_DEMO_DIR ${CMAKE_INSTALL_DATADIR}/games/pelmak/demos)

# The releases of CHANGELOG.md: the top one's date for the manual page, all
# of them for the software-centre entry and the Debian changelog.
include(${PROJECT_SOURCE_DIR}/cmake/changelog.cmake)

# The manual page names the version, its date and where the documentation
# and the demos lie.
set(PELMAK_FULL_DOCDIR ${CMAKE_INSTALL_FULL_DOCDIR})
set(PELMAK_FULL_DEMODIR ${CMAKE_INSTALL_FULL_DATADIR}/games/pelmak/demos)
configure_file(${PELMAK_PACKAGING_DIR}/pelmak.6.in ${PROJECT_BINARY_DIR}/packaging/pelmak.6 @ONLY)
configure_file(${PELMAK_PACKAGING_DIR}/copyright ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog CONTENT "@PELMAK_DEBIAN_CHANGELOG@" @ONLY)
configure_file(${PELMAK_PACKAGING_DIR}/pelmak.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/org.example.pelmak.metainfo.xml @ONLY)

install(TARGETS pelmak RUNTIME DESTINATION ${PELMAK_INSTALL_GAMESDIR})
install(FILES ${PELMAK_PACKAGING_DIR}/pelmak.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/packaging/org.example.pelmak.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PELMAK_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${PROJECT_BINARY_DIR}/packaging/pelmak.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/quirks.md ${PROJECT_SOURCE_DIR}/docs/differences.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/demos/game-over.keys ${PROJECT_SOURCE_DIR}/demos/level2.keys
              ${PROJECT_SOURCE_DIR}/demos/repair.keys
        DESTINATION ${PELMAK_DEMO_DIR})

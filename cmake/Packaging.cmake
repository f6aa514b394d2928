# The Debian package (cpack -G DEB, or scripts/dev package): the installed tree of the program,
# with its dependencies worked out from the libraries it links and the ones it needs at run time
# besides: Qt's X11 platform plugin, Qt's own Japanese texts and the Japanese window font.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELMORA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make playlists and picture albums from files in folders")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora is a small desktop program with a Japanese user interface. Browse\n"
    "drives and folders, pick files into an ordered work list, and save it as an\n"
    "M3U playlist or as a paged HTML picture album that opens in the web browser.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY velmora)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELMORA_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Only the program's files: no test or benchmark install rules exist, but be explicit.
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)

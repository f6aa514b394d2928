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
if(VELMORA_HOMEPAGE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELMORA_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# Wayland's Qt plugin, and the virtual display that the message without a display names.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland, xvfb")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Only the program's files: no test or benchmark install rules exist, but be explicit.
set(CPACK_DEB_COMPONENT_INSTALL OFF)
# Every folder the package holds is rwxr-xr-x and every file rw-r--r-- (the program rwxr-xr-x),
# whatever the umask of the account that builds it: the install rules give the files theirs, and
# these the folders that installing makes, in the install tree and in CPack's.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
# The program's .comment section (the versions of the compilers that built its objects) is left
# out of the installed program, as distributions strip it.
if(CMAKE_OBJCOPY)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velmora\"
                      COMMAND_ERROR_IS_FATAL ANY)")
endif()
# What lintian reports and the package means: the help page that the program opens lives in
# its data folder, not in /usr/share/doc; and a build given no maintainer address names none,
# in the Maintainer field and in the change log's signature, where Debian expects one.
set(VELMORA_NO_ADDRESS_OVERRIDES "")
if(NOT VELMORA_MAINTAINER MATCHES "<[^<>@ ]+@[^<>@ ]+>$")
    string(CONCAT VELMORA_NO_ADDRESS_OVERRIDES
           "# No maintainer address was given (VELMORA_MAINTAINER): none is made up.\n"
           "velmora: malformed-contact\n"
           "velmora: syntax-error-in-debian-changelog \"badly formatted trailer line\" "
           "[usr/share/doc/velmora/changelog.gz:*]\n"
           "velmora: syntax-error-in-debian-changelog "
           "\"found eof where expected more change data or trailer\" "
           "[usr/share/doc/velmora/changelog.gz:*]")
endif()
configure_file(${PROJECT_SOURCE_DIR}/data/velmora.lintian-overrides.in
               ${PROJECT_BINARY_DIR}/data/velmora.lintian-overrides @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/data/velmora.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME velmora)
include(CPack)

# What a Windows installation holds, all in one folder (Program Files\Velmora, or a portable
# zip's folder): the program, its help page and Qt's Japanese texts beside it, as the program
# looks for them (help\index.html, translations\qtbase_ja.qm), and the licence. The build folder
# gets the same beside velmora.exe, so that a built program runs as installed.
configure_file(${PROJECT_SOURCE_DIR}/data/help/index.html ${PROJECT_BINARY_DIR}/help/index.html @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/help/index.html DESTINATION help)

# Qt's translations are the same files on every system: the host's Qt has them.
set(VELMORA_QT_TRANSLATIONS /usr/share/qt6/translations CACHE PATH
    "Folder of Qt's translations (qtbase_ja.qm)")
if(EXISTS ${VELMORA_QT_TRANSLATIONS}/qtbase_ja.qm)
    file(COPY ${VELMORA_QT_TRANSLATIONS}/qtbase_ja.qm DESTINATION ${PROJECT_BINARY_DIR}/translations)
    install(FILES ${VELMORA_QT_TRANSLATIONS}/qtbase_ja.qm DESTINATION translations)
else()
    message(WARNING "No qtbase_ja.qm in ${VELMORA_QT_TRANSLATIONS}: Qt's own texts stay English")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

# The portable zip and the installer (scripts/windows-package), made again when the program or
# what goes beside it changes; only where zip and Debian's makensis are there.
find_program(VELMORA_ZIP zip)
find_program(VELMORA_MAKENSIS makensis)
if(VELMORA_ZIP AND VELMORA_MAKENSIS)
    set(velmora_zip ${PROJECT_BINARY_DIR}/velmora-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR}.zip)
    set(velmora_setup ${PROJECT_BINARY_DIR}/velmora-${PROJECT_VERSION}-setup-${CMAKE_SYSTEM_PROCESSOR}.exe)
    add_custom_command(
        OUTPUT ${velmora_zip} ${velmora_setup}
        COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows-package ${PROJECT_BINARY_DIR}
                ${CMAKE_SYSTEM_PROCESSOR} ${PROJECT_VERSION}
        DEPENDS velmora ${PROJECT_SOURCE_DIR}/scripts/windows-package
                ${PROJECT_SOURCE_DIR}/scripts/windows-installer.nsi
                ${PROJECT_BINARY_DIR}/help/index.html ${PROJECT_SOURCE_DIR}/LICENSE
        COMMENT "Packing the zip and the installer"
        VERBATIM)
    add_custom_target(windows_packages ALL DEPENDS ${velmora_zip} ${velmora_setup})
    set(VELMORA_WINDOWS_SETUP ${velmora_setup})
endif()

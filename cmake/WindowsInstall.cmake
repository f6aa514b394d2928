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

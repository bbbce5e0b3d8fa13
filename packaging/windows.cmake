# Windows: the program with the DLLs and Qt plugins it needs in one directory, and an NSIS installer
# whose Start-menu and desktop shortcuts start it in the user's %LOCALAPPDATA%\QuorvelAssist, where
# it keeps its remembered login and window geometry (Program Files is not writable by staff).
# Written for the vcpkg recipe of docs/windows.md; it is not built on the Linux machines of CI.
# The DLLs the program and its homepage module link (wxWidgets, qtkeychain, the C++ runtime's own
# excepted), found in vcpkg's bin directory. The module lies beside the program, where it is looked for.
install(TARGETS QuorvelAssist quorvel_homepage_module
    RUNTIME_DEPENDENCIES
        PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
        POST_EXCLUDE_REGEXES ".*[Ss]ystem32/.*\\.dll$"
        DIRECTORIES "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/bin"
    RUNTIME DESTINATION . COMPONENT program
    LIBRARY DESTINATION . COMPONENT program)
# libcurl and SQLite are loaded by name at the first request and the first journal, not linked, so no
# dependency scan finds them.
install(FILES "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/bin/libcurl.dll"
    "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/bin/sqlite3.dll" DESTINATION . COMPONENT program)
# Qt's own deployment (windeployqt, Qt >= 6.5): the platform plugin, and, for the homepage module, Qt
# WebEngine with QtWebEngineProcess and its resources.
qt_generate_deploy_script(TARGET QuorvelAssist OUTPUT_SCRIPT deploy_script NO_UNSUPPORTED_PLATFORM_ERROR
    CONTENT "
qt_deploy_runtime_dependencies(
    EXECUTABLE \"$<TARGET_FILE_NAME:QuorvelAssist>\"
    ADDITIONAL_MODULES \"$<TARGET_FILE_NAME:quorvel_homepage_module>\"
    BIN_DIR .
    GENERATE_QT_CONF)
")
install(SCRIPT ${deploy_script} COMPONENT program)
install(DIRECTORY ${icon_dir} DESTINATION icons COMPONENT desktop)

set(CPACK_PACKAGE_NAME QuorvelAssist)
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_INSTALL_DIRECTORY QuorvelAssist)
set(CPACK_GENERATOR NSIS)
set(CPACK_NSIS_DISPLAY_NAME "QuorvelAssist")
set(CPACK_NSIS_INSTALLED_ICON_NAME "QuorvelAssist.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# NSIS takes a shortcut's "Start in" from the current output directory.
set(CPACK_NSIS_CREATE_ICONS_EXTRA [[
  CreateDirectory "$LOCALAPPDATA\QuorvelAssist"
  SetOutPath "$LOCALAPPDATA\QuorvelAssist"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\QuorvelAssist.lnk" "$INSTDIR\QuorvelAssist.exe"
  CreateShortCut "$DESKTOP\QuorvelAssist.lnk" "$INSTDIR\QuorvelAssist.exe"
  SetOutPath "$INSTDIR"
]])
set(CPACK_NSIS_DELETE_ICONS_EXTRA [[
  Delete "$SMPROGRAMS\$MUI_TEMP\QuorvelAssist.lnk"
  Delete "$DESKTOP\QuorvelAssist.lnk"
]])
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};QuorvelAssist;desktop;/"
    "${CMAKE_BINARY_DIR};QuorvelAssist;program;/")
include(CPack)

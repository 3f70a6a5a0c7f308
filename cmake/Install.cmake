# `cmake --install` lays out an installation and the plugin SDK.
#
# Linux:
#   bin/orvane                          -> ../<libdir>/orvane/orvane
#   <libdir>/orvane/orvane              the executable, rpath $ORIGIN
#   <libdir>/orvane/libOLauncher.so*    the runtime library
#   <libdir>/orvane/xplugins/           the plugins, rpath $ORIGIN/..
#   share/applications/orvane.desktop   handles orvane:// links
#   share/icons/hicolor/<N>x<N>/apps/orvane.png, scalable/apps/orvane.svg
#
# Windows, the one folder its installers ship:
#   bin/orvane.exe, bin/OLauncher.dll, bin/xplugins/, and with MinGW the
#   compiler's runtime DLLs
#   lib/OLauncher.lib (or .dll.a)       the import library, for plugin authors
#
# Both:
#   include/orvane/                     the plugin API and runtime headers
#   <libdir>/cmake/OrvaneLauncher/      find_package(OrvaneLauncher)
#   share/doc/orvane/ (doc/orvane/ on Windows)  the plugin guide and template
#
# The host looks for xplugins/ next to its executable. On Linux the
# executable therefore lives in a private folder with its library and
# plugins and bin/ only holds a link; the kernel resolves that link, so
# $ORIGIN and the host's own folder are the private folder wherever the link
# is called from. Windows finds a DLL beside the executable, and has no use
# for the link.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
    set(ORVANE_INSTALL_APPDIR ${CMAKE_INSTALL_BINDIR})
else()
    set(ORVANE_INSTALL_APPDIR ${CMAKE_INSTALL_LIBDIR}/orvane)
endif()
set(ORVANE_INSTALL_PLUGINDIR ${ORVANE_INSTALL_APPDIR}/xplugins)
set(ORVANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/OrvaneLauncher)

# The launcher.
install(TARGETS orvane RUNTIME DESTINATION ${ORVANE_INSTALL_APPDIR})
if(WIN32)
    if(ORVANE_COMPILER_RUNTIME_DLLS)
        install(FILES ${ORVANE_COMPILER_RUNTIME_DLLS} DESTINATION ${ORVANE_INSTALL_APPDIR})
    endif()
else()
    file(RELATIVE_PATH orvane_link_target
        ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
        ${CMAKE_INSTALL_PREFIX}/${ORVANE_INSTALL_APPDIR}/orvane)
    install(CODE "
        set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orvane\")
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        file(REMOVE \"\${link}\")
        file(CREATE_LINK \"${orvane_link_target}\" \"\${link}\" SYMBOLIC)
        message(STATUS \"Installing: \${link} -> ${orvane_link_target}\")")
endif()

install(TARGETS commandline mainwindow statistics
    LIBRARY DESTINATION ${ORVANE_INSTALL_PLUGINDIR})

# Desktop integration; on Windows the executable carries its icon itself.
if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    foreach(size 16 24 32 48 64 128 256)
        install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/orvane-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME orvane.png)
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/orvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The plugin SDK.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane
    FILES_MATCHING PATTERN "*.h")
set_target_properties(orvane_plugin_api PROPERTIES EXPORT_NAME PluginApi)
install(TARGETS OLauncher orvane_plugin_api EXPORT OrvaneLauncherTargets
    LIBRARY DESTINATION ${ORVANE_INSTALL_APPDIR}
    RUNTIME DESTINATION ${ORVANE_INSTALL_APPDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT OrvaneLauncherTargets
    NAMESPACE Orvane::
    DESTINATION ${ORVANE_INSTALL_CMAKEDIR})
configure_package_config_file(
    ${PROJECT_SOURCE_DIR}/cmake/OrvaneLauncherConfig.cmake.in
    ${PROJECT_BINARY_DIR}/OrvaneLauncherConfig.cmake
    INSTALL_DESTINATION ${ORVANE_INSTALL_CMAKEDIR}
    PATH_VARS ORVANE_INSTALL_PLUGINDIR)
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/OrvaneLauncherConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/OrvaneLauncherConfig.cmake
    ${PROJECT_BINARY_DIR}/OrvaneLauncherConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/OrvanePlugin.cmake
    DESTINATION ${ORVANE_INSTALL_CMAKEDIR})

# The plugin guide and template go with the SDK, so an author with only an
# installed launcher has them; Windows keeps them beside the SDK, not in a
# Linux share/ folder.
if(WIN32)
    set(ORVANE_INSTALL_SDKDOCDIR doc/orvane)
else()
    set(ORVANE_INSTALL_SDKDOCDIR ${CMAKE_INSTALL_DATADIR}/doc/orvane)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/docs/writing-plugins.md
    DESTINATION ${ORVANE_INSTALL_SDKDOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/plugin-template
    DESTINATION ${ORVANE_INSTALL_SDKDOCDIR})

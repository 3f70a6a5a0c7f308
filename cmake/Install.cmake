# `cmake --install` lays out an installation and the plugin SDK.
#
# Linux:
#   bin/orvane                          -> ../<libdir>/orvane/orvane
#   <libdir>/orvane/orvane              the executable, rpath $ORIGIN
#   <libdir>/orvane/libOLauncher.so*    the runtime library
#   <libdir>/orvane/xplugins/           the plugins, rpath $ORIGIN/..
#   share/applications/orvane.desktop   handles orvane:// links
#   share/icons/hicolor/<N>x<N>/apps/orvane.png, scalable/apps/orvane.svg
#   share/metainfo/org.orvane.Orvane.metainfo.xml  software centres' entry
#   share/man/man1/orvane.1.gz          the manual page
#   share/doc/orvane/copyright, changelog.gz  licence and changes
#
# Windows, the one folder its installers ship:
#   bin/orvane.exe, bin/OLauncher.dll, bin/xplugins/, and with MinGW the
#   compiler's runtime DLLs
#   lib/OLauncher.lib (or .dll.a)       the import library, for plugin authors
#
# Both:
#   include/orvane/                     the plugin API and the runtime
#                                       headers plugins may use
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
    # The link is made in the build folder and installed as a file, so the
    # install manifest, `uninstall` and the package all know it.
    file(RELATIVE_PATH orvane_link_target
        ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
        ${CMAKE_INSTALL_PREFIX}/${ORVANE_INSTALL_APPDIR}/orvane)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install-link)
    file(CREATE_LINK ${orvane_link_target} ${PROJECT_BINARY_DIR}/install-link/orvane SYMBOLIC)
    install(FILES ${PROJECT_BINARY_DIR}/install-link/orvane
        DESTINATION ${CMAKE_INSTALL_BINDIR})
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

# The plugin SDK: the plugin interfaces and the part of the runtime
# library's headers a plugin may use. The rest of olauncher/ (the command
# server and client, the registry batch, the agent, process start-up,
# languages, error texts, the plugin accessors of the host) is the host's own.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane
    FILES_MATCHING PATTERN "*.h"
    PATTERN olauncher EXCLUDE)
set(ORVANE_PUBLIC_RUNTIME_HEADERS
    OLauncherExport.h OLauncher.h AppConfig.h OEvent.h Log.h RuntimePaths.h
    CredentialMask.h PrivateFile.h ProcessOwner.h KeptOffPlugins.h CommandLineOrigin.h
    SignalStack.h)
list(TRANSFORM ORVANE_PUBLIC_RUNTIME_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/include/olauncher/)
install(FILES ${ORVANE_PUBLIC_RUNTIME_HEADERS}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane/olauncher)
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

# Linux desktop and packaging files: the manual page, the AppStream entry,
# the copyright file with the licence, the changelog. Debian wants the manual
# page and the changelog compressed, without a timestamp in the gzip header.
if(NOT WIN32)
    set(orvane_gzipped ${PROJECT_BINARY_DIR}/gzipped)
    foreach(source packaging/orvane.1 packaging/debian/changelog)
        get_filename_component(name ${source} NAME)
        add_custom_command(OUTPUT ${orvane_gzipped}/${name}.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${orvane_gzipped}
            COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${orvane_gzipped}/${name}
            COMMAND gzip -9nf ${orvane_gzipped}/${name}
            DEPENDS ${PROJECT_SOURCE_DIR}/${source}
            VERBATIM)
    endforeach()
    add_custom_target(orvane_gzipped_docs ALL
        DEPENDS ${orvane_gzipped}/orvane.1.gz ${orvane_gzipped}/changelog.gz)
    install(FILES ${orvane_gzipped}/orvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.orvane.Orvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${orvane_gzipped}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane)
endif()

# `cmake --build . --target uninstall` removes what the last install put
# down, as listed in install_manifest.txt.
if(NOT TARGET uninstall)
    add_custom_target(uninstall
        COMMAND ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
        VERBATIM)
endif()

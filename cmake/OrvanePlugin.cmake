# orvane_add_plugin(<target> SOURCES ... [OUTPUT_DIRECTORY <dir>])
#
# Declares a launcher plugin: a Qt plugin module linked against the plugin
# API and the runtime library, written into an xplugins/ folder whose parent
# holds the runtime library, so "$ORIGIN/.." finds it both in a build tree
# and in an installation. Used by the launcher's own sample plugins and by
# plugins built against an installed SDK (find_package(OrvaneLauncher)).
#
# OUTPUT_DIRECTORY defaults to the launcher's own xplugins/ folder when built
# in the launcher's tree, else to <build dir>/xplugins. Outside the tree,
# `cmake --install` copies the plugin into the installed launcher's xplugins/.
function(orvane_add_plugin target)
    cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "orvane_add_plugin(${target}): SOURCES is required")
    endif()
    if(NOT ARG_OUTPUT_DIRECTORY)
        if(DEFINED ORVANE_PLUGIN_DIR)
            set(ARG_OUTPUT_DIRECTORY ${ORVANE_PLUGIN_DIR})
        else()
            set(ARG_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/xplugins)
        endif()
    endif()

    add_library(${target} MODULE ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE Orvane::PluginApi Orvane::OLauncher)
    target_compile_features(${target} PRIVATE cxx_std_17)
    # In the launcher's own tree every target takes the shared warning set,
    # and a plugin finds the runtime library only beside its folder, never
    # through the build folder.
    if(TARGET orvane_settings)
        target_link_libraries(${target} PRIVATE orvane_settings)
        set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
    endif()
    set_target_properties(${target} PROPERTIES
        AUTOMOC ON
        AUTORCC ON
        LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
        BUILD_RPATH "$ORIGIN/.."
        INSTALL_RPATH "$ORIGIN/.."
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    # Against an installed launcher, `cmake --install` puts the plugin into
    # that launcher's xplugins/ folder.
    if(DEFINED ORVANE_PLUGIN_INSTALL_DIR)
        install(TARGETS ${target} LIBRARY DESTINATION ${ORVANE_PLUGIN_INSTALL_DIR})
    endif()
    if(WIN32)
        # Plugins are named as on every system, without MinGW's "lib".
        set_target_properties(${target} PROPERTIES PREFIX "")
    endif()
endfunction()

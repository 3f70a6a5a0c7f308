# The plugin guide and the plugin template go with the installed SDK, so an
# author with only an installed launcher has them:
#
#   share/doc/orvane/writing-plugins.md
#   share/doc/orvane/plugin-template/
include(GNUInstallDirs)

set(ORVANE_INSTALL_SDKDOCDIR ${CMAKE_INSTALL_DATADIR}/doc/orvane)
install(FILES ${PROJECT_SOURCE_DIR}/docs/writing-plugins.md
    DESTINATION ${ORVANE_INSTALL_SDKDOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/plugin-template
    DESTINATION ${ORVANE_INSTALL_SDKDOCDIR})

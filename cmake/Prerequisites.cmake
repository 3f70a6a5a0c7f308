# The libraries and headers the build needs. A missing one stops configure at
# once, naming the Debian 12 package that brings it, instead of a compiler
# error deep in the build.
macro(orvane_require_qt)
    find_package(Qt5 5.15 QUIET COMPONENTS ${ARGN})
    foreach(component ${ARGN})
        if(NOT Qt5${component}_FOUND)
            message(FATAL_ERROR "Qt 5.15 ${component} not found: install the Debian "
                "package qtbase5-dev (apt-get install qtbase5-dev qtbase5-dev-tools)")
        endif()
    endforeach()
endmacro()

orvane_require_qt(Core Gui Widgets Network)
if(BUILD_TESTING)
    orvane_require_qt(Test)
endif()

# The startup notification speaks X11 through libxcb directly.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_path(ORVANE_XCB_INCLUDE_DIR xcb/xcb.h)
    find_library(ORVANE_XCB_LIBRARY xcb)
    if(NOT ORVANE_XCB_INCLUDE_DIR OR NOT ORVANE_XCB_LIBRARY)
        message(FATAL_ERROR "The xcb headers or library (xcb/xcb.h, libxcb.so) not found: "
            "install the Debian package libxcb1-dev (apt-get install libxcb1-dev)")
    endif()
    add_library(Orvane::Xcb UNKNOWN IMPORTED)
    set_target_properties(Orvane::Xcb PROPERTIES
        IMPORTED_LOCATION ${ORVANE_XCB_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${ORVANE_XCB_INCLUDE_DIR})
endif()

# A window comes forward on Wayland through the xdg-activation protocol, whose
# client code wayland-scanner generates from the protocol file.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # The generated protocol code is C.
    enable_language(C)
    find_program(ORVANE_WAYLAND_SCANNER wayland-scanner)
    find_path(ORVANE_WAYLAND_INCLUDE_DIR wayland-client.h)
    find_library(ORVANE_WAYLAND_CLIENT_LIBRARY wayland-client)
    find_file(ORVANE_XDG_ACTIVATION_XML xdg-activation-v1.xml
        PATHS /usr/share/wayland-protocols/staging/xdg-activation NO_DEFAULT_PATH)
    if(NOT ORVANE_WAYLAND_SCANNER OR NOT ORVANE_WAYLAND_INCLUDE_DIR
            OR NOT ORVANE_WAYLAND_CLIENT_LIBRARY OR NOT ORVANE_XDG_ACTIVATION_XML)
        message(FATAL_ERROR "wayland-scanner, the wayland-client headers and library or the "
            "xdg-activation protocol file not found: install the Debian packages "
            "libwayland-bin libwayland-dev wayland-protocols")
    endif()
    add_library(Orvane::WaylandClient UNKNOWN IMPORTED)
    set_target_properties(Orvane::WaylandClient PROPERTIES
        IMPORTED_LOCATION ${ORVANE_WAYLAND_CLIENT_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${ORVANE_WAYLAND_INCLUDE_DIR})
endif()

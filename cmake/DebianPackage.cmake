# `cpack -G DEB` in the build folder makes orvane_<version>_<arch>.deb from
# the install rules above, so the package holds exactly what
# `cmake --install` lays out, under /usr. CPack rather than a debian/
# folder: the install layout lives in one place (Install.cmake), and the
# package needs no second build by dpkg-buildpackage.
if(WIN32 OR APPLE)
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "The Orvane developers <orvane@packages.invalid>")
# Debian's "games" section is for packages with programs in /usr/games; the
# launcher is a program in /usr/bin that starts other programs.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "game launcher: a library of the games on this computer")
# CPack puts the summary on the Description line, this below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvane gathers the games installed on this computer in one library: every
program whose desktop entry names the category Game, and the games added by
hand. It starts them, follows them while they run and keeps how long and how
often each was played. It opens orvane:// links.
.
The package also holds the plugin SDK: the headers, the CMake package
OrvaneLauncher and the plugin guide.")
# Dependencies from the libraries the binaries link (dpkg-shlibdeps); the
# runtime library is the package's own, in its private folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CPACK_PACKAGING_INSTALL_PREFIX}/${ORVANE_INSTALL_APPDIR})
# xdg-open hands orvane:// links over; the menus learn the handler from
# desktop-file-utils' trigger; Qt's Wayland platform plugin lets the window
# run in a Wayland session without X. None is linked, so none comes from the
# libraries.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qtwayland5")
set(CPACK_STRIP_FILES ON)
# The private runtime library's folder lies under /usr/lib, so CPack adds an
# ldconfig call to postinst and postrm, which lintian warns of; harmless.
set(CPACK_SOURCE_IGNORE_FILES "/build.*/" "/\\\\.git/")
include(CPack)

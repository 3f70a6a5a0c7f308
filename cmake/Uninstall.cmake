# Removes every file and link install_manifest.txt (in the current folder,
# the build folder) lists, under $DESTDIR when it is set. Folders stay: they
# may hold what others installed.
if(NOT EXISTS install_manifest.txt)
    message(FATAL_ERROR "Nothing to uninstall: install_manifest.txt not found (run the install first)")
endif()
file(STRINGS install_manifest.txt installed_files)
foreach(file ${installed_files})
    set(path "$ENV{DESTDIR}${file}")
    if(IS_SYMLINK "${path}" OR EXISTS "${path}")
        message(STATUS "Uninstalling: ${path}")
        file(REMOVE "${path}")
    else()
        message(STATUS "Not installed: ${path}")
    endif()
endforeach()

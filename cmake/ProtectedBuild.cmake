# Flags every target of ours gets through orvane_settings, so that a plain
# `cmake` build is what a distribution would ship:
#  - Debian's hardening flags (dpkg-buildflags with hardening=+all): stack
#    protector, format checks, _FORTIFY_SOURCE where the code is optimised,
#    full RELRO with immediate binding. The executable is PIE by the
#    compiler's default.
#  - Reproducible output from any source and build folder: file names in
#    log contexts and debug information are relative (./ for the sources,
#    build/ for generated files), and the resource data carries no file
#    modification times (format 1 of rcc's output has none).
option(ORVANE_HARDENING "Build with Debian's hardening flags" ON)

if(ORVANE_HARDENING AND NOT WIN32 AND NOT MSVC)
    target_compile_options(orvane_settings INTERFACE
        -fstack-protector-strong -Wformat -Werror=format-security)
    # The sanitizers check memory themselves, and glibc's checked functions
    # need optimisation (it warns on every file of a -O0 build).
    if(NOT ORVANE_SANITIZE AND NOT ORVANE_FUZZ)
        target_compile_options(orvane_settings INTERFACE
            $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
    endif()
    target_link_options(orvane_settings INTERFACE LINKER:-z,relro LINKER:-z,now)
endif()

if(NOT MSVC)
    # Of two matching maps the later one wins: the build folder may lie
    # inside the source folder.
    target_compile_options(orvane_settings INTERFACE
        -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
        -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()

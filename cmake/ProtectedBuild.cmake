# orvane_protect_shipped_targets(<target>...)
# The flags of what is installed and packaged, so that a plain `cmake` build
# is what a distribution would ship:
#  - Debian's hardening flags (dpkg-buildflags with hardening=+all): stack
#    protector, format checks, _FORTIFY_SOURCE where the code is optimised,
#    full RELRO with immediate binding. Executables are PIE by the
#    compiler's default.
#  - Reproducible output from any source and build folder: file names in
#    log contexts and debug information are relative (./ for the sources,
#    build/ for generated files), and the resource data carries no file
#    modification times (format 1 of rcc's output has none).
# Tests, benchmarks and fuzzers are never shipped and keep the plain flags,
# which also lets them share compiled objects across build folders.
option(ORVANE_HARDENING "Build what is shipped with Debian's hardening flags" ON)

function(orvane_protect_shipped_targets)
    if(MSVC)
        return()
    endif()
    foreach(target ${ARGN})
        # Of two matching maps the later one wins: the build folder may lie
        # inside the source folder.
        target_compile_options(${target} PRIVATE
            -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
            -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
        set_property(TARGET ${target} APPEND PROPERTY AUTORCC_OPTIONS --format-version 1)
        if(NOT ORVANE_HARDENING OR WIN32)
            continue()
        endif()
        target_compile_options(${target} PRIVATE
            -fstack-protector-strong -Wformat -Werror=format-security)
        # The sanitizers check memory themselves, and glibc's checked
        # functions need optimisation (it warns on every file of -O0).
        if(NOT ORVANE_SANITIZE AND NOT ORVANE_FUZZ)
            target_compile_options(${target} PRIVATE
                $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
        endif()
        get_target_property(type ${target} TYPE)
        if(NOT type STREQUAL "STATIC_LIBRARY")
            target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
        endif()
    endforeach()
endfunction()

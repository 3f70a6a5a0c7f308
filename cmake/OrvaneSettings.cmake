# Compile settings every target of ours links privately.
add_library(orvane_settings INTERFACE)
target_compile_features(orvane_settings INTERFACE cxx_std_17)
# MSVC reads -Wall as "every warning, system headers included" and knows no
# -Wextra; it gets its own set. Sources are UTF-8 everywhere.
target_compile_options(orvane_settings INTERFACE
    $<$<CXX_COMPILER_ID:MSVC>:/W4 /permissive- /utf-8>
    $<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-Wall -Wextra>)
target_compile_definitions(orvane_settings INTERFACE
    QT_DEPRECATED_WARNINGS
    QT_NO_FOREACH
    # Log lines carry file, line and function in every build type.
    QT_MESSAGELOGCONTEXT)

# A MinGW build's libraries need the compiler's own runtime DLLs; Qt for
# MinGW needs the same ones, so they are shipped beside the executable rather
# than linked statically into each of our modules.
if(MINGW)
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
            OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(IS_ABSOLUTE "${dll_path}" AND EXISTS "${dll_path}")
            list(APPEND ORVANE_COMPILER_RUNTIME_DLLS "${dll_path}")
        endif()
    endforeach()
    if(ORVANE_COMPILER_RUNTIME_DLLS)
        file(COPY ${ORVANE_COMPILER_RUNTIME_DLLS} DESTINATION ${ORVANE_BIN_DIR})
    endif()
endif()

# orvane_place_runtime_dlls(<target>)
# Windows looks for DLLs beside the executable, not on a runpath: an
# executable outside bin/ (a test, a benchmark) gets copies of the DLLs it
# links, OLauncher.dll and Qt's among them. Elsewhere this does nothing.
function(orvane_place_runtime_dlls target)
    if(WIN32)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E copy_if_different
                $<TARGET_RUNTIME_DLLS:${target}> $<TARGET_FILE_DIR:${target}>
            COMMAND_EXPAND_LISTS)
    endif()
endfunction()

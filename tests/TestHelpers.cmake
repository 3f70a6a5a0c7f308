# orvane_add_test(<name> SOURCES ... [LIBS ...] [ENV ...])
# One Qt Test executable registered with CTest, run offscreen. Each test
# executable gets a folder of its own, so what it puts next to itself (an
# xplugins/ folder, a config file) is its alone.
function(orvane_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE orvane_settings Qt5::Test ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/${name})
    orvane_place_runtime_dlls(${name})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}"
        TIMEOUT 300)
endfunction()

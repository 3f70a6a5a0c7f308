# Hardening builds, each in a build folder of its own (test.sh makes them):
#   ORVANE_SANITIZE  every target of ours with AddressSanitizer and
#                    UndefinedBehaviorSanitizer; the first report ends the
#                    process with an error, so a test that triggers one fails.
#   ORVANE_FUZZ      the libFuzzer targets of tests/fuzz (clang only); our
#                    code is instrumented for coverage and both sanitizers.
# The flags travel on orvane_settings, which every target of ours links, so
# nothing global is set and Qt is used as installed.
option(ORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORVANE_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(ORVANE_SANITIZE OR ORVANE_FUZZ)
    set(orvane_sanitizer_flags
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(orvane_settings INTERFACE ${orvane_sanitizer_flags})
    target_link_options(orvane_settings INTERFACE ${orvane_sanitizer_flags})
endif()

if(ORVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ORVANE_FUZZ needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++-14)")
    endif()
    # Coverage feedback in every library the fuzzers reach; the fuzzer
    # executables themselves add -fsanitize=fuzzer (tests/fuzz).
    target_compile_options(orvane_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()

if(BUILD_TESTING)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/fuzz ${PROJECT_BINARY_DIR}/tests/fuzz)
elseif(ORVANE_FUZZ)
    message(FATAL_ERROR "ORVANE_FUZZ needs BUILD_TESTING=ON")
endif()

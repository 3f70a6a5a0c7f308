# Compile settings every target of ours links privately.
add_library(orvane_settings INTERFACE)
target_compile_features(orvane_settings INTERFACE cxx_std_17)
target_compile_options(orvane_settings INTERFACE -Wall -Wextra)
target_compile_definitions(orvane_settings INTERFACE
    QT_DEPRECATED_WARNINGS
    QT_NO_FOREACH
    # Log lines carry file, line and function in every build type.
    QT_MESSAGELOGCONTEXT)

// A shared library that loads fine with dlopen but carries no Qt plugin
// metadata, so a plugin loader must turn it down.
extern "C" int probeNotQtPluginAnswer()
{
    return 42;
}

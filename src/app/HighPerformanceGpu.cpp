// Read by the graphics drivers of machines with two GPUs: a nonzero value asks
// them to run the launcher on the high-performance one. No Qt here, so the
// Windows build of this file can be checked without Qt for Windows.

#ifdef _WIN32
#define ORVANE_EXPORTED_DATA __declspec(dllexport)
#else
#define ORVANE_EXPORTED_DATA __attribute__((visibility("default")))
#endif

extern "C" {
ORVANE_EXPORTED_DATA int NvOptimusEnablement = 1;
ORVANE_EXPORTED_DATA int AmdPowerXpressRequestHighPerformance = 1;
}

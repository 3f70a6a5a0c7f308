// Read by the graphics drivers of machines with two GPUs: a nonzero value asks
// them to run the launcher on the high-performance one.

#include <QtGlobal>

extern "C" {
Q_DECL_EXPORT int NvOptimusEnablement = 1;
Q_DECL_EXPORT int AmdPowerXpressRequestHighPerformance = 1;
}

#include "LaunchReports.h"

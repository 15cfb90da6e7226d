// The one platform table, filled at start by the platform file or a test.
#include "common/platform.h"

Platform g_platform{};

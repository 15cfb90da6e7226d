// The end of a run of textkart and kartgrid.
#include "common/tool_end.h"

#include <cstdlib>

#include "common/platform.h"

void EndTool(int code) {
  g_platform.exit(code);
  // Never reached: the platform's exit does not return.
  std::abort();
}

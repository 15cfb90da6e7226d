// The fatal stop: every failed check ends here.
#include "common/checks.h"

#include "common/run.h"

void FatalStop(uint8_t error_number, CheckSite site) { EndRun(error_number, site); }

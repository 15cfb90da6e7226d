// The checks that follow every file operation and every narrowing store, and
// the fatal stop they end in. Nothing is retried or tidied up.
#pragma once

#include <cstdint>

#include "common/check_sites.h"

// Ends the run with the report line "Runtime error NNN at 0000:XXXX.".
[[noreturn]] void FatalStop(uint8_t error_number, CheckSite site);

// io_result is the error number a file carries: 0 while nothing has failed.
inline void CheckIo(uint8_t io_result, CheckSite site) {
  if (io_result != 0) FatalStop(io_result, site);
}

// Both bounds belong to the range.
inline void CheckRange(int64_t value, int64_t low, int64_t high, CheckSite site) {
  if (value < low || value > high) FatalStop(201, site);
}

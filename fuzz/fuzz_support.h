// What the fuzz targets share: taking choices from the front of the input,
// and a check that stops the fuzzer with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

// Reads choices from the input's front; an exhausted input gives zeros.
struct FuzzInput {
  std::span<const uint8_t> bytes;
  uint8_t Take() {
    if (bytes.empty()) return 0;
    const uint8_t byte = bytes.front();
    bytes = bytes.subspan(1);
    return byte;
  }
  uint16_t Take16() { return static_cast<uint16_t>(Take() | Take() << 8); }
};

[[noreturn]] inline void FuzzFail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

// A property that does not hold is a crash, with what failed.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

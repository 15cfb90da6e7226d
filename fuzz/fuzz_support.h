// What the fuzz targets share: taking choices from the front of the input, a
// check that stops the fuzzer with a message, and the worlds and platforms
// of whole runs with an event at a chosen file operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "tests/failure_walk.h"
#include "tests/test_platform.h"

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

// A map dimension: mostly one of `small_count` small ones from `smallest`
// on, so that anchors land on the map and dumps come whole; for the top
// eight choices one of `special`.
inline int16_t DimensionFrom(uint8_t choice, std::span<const int16_t, 8> special, int small_count,
                             int smallest) {
  if (choice >= 0xF8) return special[choice - 0xF8];
  return static_cast<int16_t>(choice % small_count + smallest);
}

// A world of `length` bytes of `pattern`, repeated (of a fixed pattern when
// it is empty), with the dimensions in the header as far as it reaches.
inline Bytes WorldOf(size_t length, int16_t width, int16_t height,
                     std::span<const uint8_t> pattern) {
  Bytes world(length);
  for (size_t i = 0; i < length; ++i) {
    world[i] = pattern.empty() ? static_cast<uint8_t>(i * 37 + 11) : pattern[i % pattern.size()];
  }
  const uint8_t dimensions[4] = {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                                 static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
  for (size_t i = 0; i < 4; ++i) {
    if (2348 + i < length) world[2348 + i] = dimensions[i];
  }
  return world;
}

// The dimension the world holds at `at` (2348 the width, 2350 the height),
// which it must reach: signed 16 bits, low byte first.
inline int16_t DimensionAt(const Bytes& world, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(world[at] | world[at + 1] << 8));
}

// What happens during the chosen file operation of a run.
enum class Event : uint8_t { kNone, kInterruption, kUserBreak, kFailure };

// `event` at file operation `at` of the next run on `platform`.
inline void ArrangeEvent(TestPlatform& platform, Event event, int at, const Failure& failure) {
  switch (event) {
    case Event::kNone:
      break;
    case Event::kInterruption:
      platform.interruption_at_op = at;
      break;
    case Event::kUserBreak:
      platform.user_break_at_op = at;
      break;
    case Event::kFailure:
      platform.fail_at = at;
      platform.failure = failure;
      break;
  }
}

// An empty platform whose reads yield at most `read_chunk` bytes, with
// `event` at file operation `at`.
inline TestPlatform FuzzPlatform(size_t read_chunk, Event event, int at, const Failure& failure) {
  TestPlatform platform;
  platform.read_chunk = read_chunk;
  ArrangeEvent(platform, event, at, failure);
  return platform;
}

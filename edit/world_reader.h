// The world file read at ascending offsets through a fixed buffer, for the
// comparison of each field with the byte it shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/platform.h"

struct WorldReader {
  static constexpr size_t kBufferSize = 64 * 1024;
  FileHandle file = kNoFile;
  int64_t length = 0;  // as the size was taken at the start
  uint8_t error = 0;   // the first failed read; 100 when the file came out shorter
  SystemFailure failure;
  int64_t start = 0;  // the buffer holds the bytes from `start` on
  size_t size = 0;
  std::array<uint8_t, kBufferSize> buffer;
};

// The world's bytes from `offset` on, as many as the buffer has; empty at or
// past the end of the file and after a failed read.
std::span<const uint8_t> WorldBytes(WorldReader& world, int64_t offset);

// Forgets what the buffer holds, so the next bytes are read anew.
inline void ForgetWorldBytes(WorldReader& world) { world.size = 0; }

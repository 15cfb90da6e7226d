// The changed bytes of a run: what each region file changes, and the runs
// of neighbouring changed bytes that the write pass writes one call each.
// The check pass counts the same runs by the same rule without writing, so
// both passes agree on what a run is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/platform.h"

struct RegionChanges {
  int64_t bytes = 0;
  int64_t first = -1, last = -1;  // world offsets of the first and last changed byte
  uint64_t digest = 0;            // of every changed offset and value, in order
  friend bool operator==(const RegionChanges&, const RegionChanges&) = default;
};

struct Runs {
  // A longer stretch of changed bytes is written as several runs, so the
  // memory stays the same whatever the edit.
  static constexpr size_t kMaxRun = 64 * 1024;
  FileHandle world = kNoFile;  // written to only when this is set
  int64_t closed = 0;          // runs complete: written, in the write pass
  int64_t written_bytes = 0;
  uint8_t error = 0;  // the first failed write; nothing is written after it
  int64_t start = 0;  // the open run, of `size` bytes from `start`
  size_t size = 0;
  std::array<uint8_t, kMaxRun> bytes;
};

// One changed byte, at an offset above every one before it.
void AddChange(Runs& runs, RegionChanges& region, int64_t offset, uint8_t value);

// Ends the open run, if there is one: in the write pass, writes it.
void CloseRun(Runs& runs);

// Changed bytes gathered into runs, and the runs written.
#include "textkart/changes.h"

namespace {

// FNV-1a, 64 bits: two readings of a file that find the same changes give
// the same digest, and different changes almost never do.
uint64_t Digest(uint64_t digest, uint64_t value) {
  for (int i = 0; i < 8; ++i, value >>= 8) digest = (digest ^ (value & 0xFF)) * 0x100000001B3;
  return digest;
}

}  // namespace

void AddChange(Runs& runs, RegionChanges& region, int64_t offset, uint8_t value) {
  if (region.bytes == 0) region.digest = 0xCBF29CE484222325;
  region.digest = Digest(region.digest, static_cast<uint64_t>(offset) << 8 | value);
  ++region.bytes;
  if (region.first < 0) region.first = offset;
  region.last = offset;
  const bool extends = runs.size > 0 && runs.size < runs.bytes.size() &&
                       offset == runs.start + static_cast<int64_t>(runs.size);
  if (!extends) {
    CloseRun(runs);
    runs.start = offset;
  }
  runs.bytes[runs.size++] = value;
}

void CloseRun(Runs& runs) {
  if (runs.size == 0) return;
  if (runs.world == kNoFile) {
    ++runs.closed;
  } else if (runs.error == 0) {
    runs.error = g_platform.write_at(runs.world, runs.start, {runs.bytes.data(), runs.size});
    if (runs.error == 0) {
      ++runs.closed;
      runs.written_bytes += static_cast<int64_t>(runs.size);
    }
  }
  runs.size = 0;
}

// The world file through a fixed buffer.
#include "edit/world_reader.h"

#include <algorithm>

std::span<const uint8_t> WorldBytes(WorldReader& world, int64_t offset) {
  if (offset >= world.start && offset < world.start + static_cast<int64_t>(world.size)) {
    const auto skip = static_cast<size_t>(offset - world.start);
    return {world.buffer.data() + skip, world.size - skip};
  }
  if (world.error != 0 || offset < 0 || offset >= world.length) return {};
  const auto wanted = static_cast<size_t>(
      std::min(world.length - offset, static_cast<int64_t>(world.buffer.size())));
  size_t got = 0;
  world.start = offset;
  world.size = 0;
  world.error = g_platform.read_at(world.file, offset, {world.buffer.data(), wanted}, &got);
  if (world.error != 0) world.failure = g_platform.last_failure();
  // A file that ends before the length it had has changed under the run.
  if (world.error == 0 && got == 0) {
    world.error = 100;
    world.failure = {Reason::kEndOfFile, 0};
  }
  if (world.error != 0) return {};
  world.size = got;
  return {world.buffer.data(), got};
}

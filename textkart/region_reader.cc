// Region file text through a fixed buffer.
#include "textkart/region_reader.h"

#include <cstring>

#include "common/run.h"

namespace {

// A signal ends the reading as the end of the file does; the run then tells
// which it was.
bool StopRequested() { return g_user_break.load() || g_os_interrupt.load(); }

}  // namespace

void StartRegionReader(RegionReader& reader, FileHandle file) {
  reader.file = file;
  reader.error = 0;
  reader.ended = false;
  reader.next = reader.end = 0;
  reader.buffer_start = 0;
  reader.line = 1;
  reader.line_start = 0;
}

size_t Fill(RegionReader& reader, size_t count) {
  if (Available(reader) >= count || reader.ended) return Available(reader);
  // The unread bytes move to the front, so the whole buffer is room to read.
  const size_t kept = Available(reader);
  std::memmove(reader.buffer.data(), reader.buffer.data() + reader.next, kept);
  reader.buffer_start += static_cast<int64_t>(reader.next);
  reader.next = 0;
  reader.end = kept;
  while (reader.end < count && !reader.ended) {
    size_t got = 0;
    reader.error = g_platform.read(
        reader.file, {reader.buffer.data() + reader.end, reader.buffer.size() - reader.end}, &got);
    reader.end += got;
    if (reader.error != 0) reader.failure = g_platform.last_failure();
    if (reader.error != 0 || got == 0 || StopRequested()) reader.ended = true;
  }
  return Available(reader);
}

size_t LineEndSize(RegionReader& reader) {
  const size_t available = Fill(reader, 2);
  const uint8_t* bytes = Unread(reader);
  if (available >= 1 && bytes[0] == '\n') return 1;
  if (available >= 2 && bytes[0] == '\r' && bytes[1] == '\n') return 2;
  return 0;
}

void TakeLineEnd(RegionReader& reader, size_t size) {
  reader.next += size;
  ++reader.line;
  reader.line_start = TextOffset(reader);
}

void SkipRestOfLine(RegionReader& reader) {
  while (Fill(reader, 1) > 0) {
    const void* found = std::memchr(Unread(reader), '\n', Available(reader));
    if (found != nullptr) {
      const auto* line_feed = static_cast<const uint8_t*>(found);
      reader.next = static_cast<size_t>(line_feed - reader.buffer.data());
      TakeLineEnd(reader, 1);
      return;
    }
    reader.next = reader.end;
  }
}

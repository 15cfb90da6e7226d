// A region file read front to back through a fixed buffer, keeping the line
// and column of what it reads for the messages. A failed read, and a signal
// that asks the run to stop, both read as the end of the file; the failure
// stays in `error`, and the run looks at the signal flags itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/platform.h"

struct RegionReader {
  static constexpr size_t kBufferSize = 128 * 1024;
  FileHandle file = kNoFile;
  uint8_t error = 0;
  SystemFailure failure;
  bool ended = false;
  size_t next = 0, end = 0;  // the unread bytes of the buffer
  int64_t buffer_start = 0;  // the text offset of buffer[0]
  int64_t line = 1;          // counted from 1, as editors show them
  int64_t line_start = 0;    // the text offset of the current line's first byte
  std::array<uint8_t, kBufferSize> buffer;
};

// Ready to read a file opened as `file` from its start.
void StartRegionReader(RegionReader& reader, FileHandle file);

inline size_t Available(const RegionReader& reader) { return reader.end - reader.next; }
inline const uint8_t* Unread(const RegionReader& reader) {
  return reader.buffer.data() + reader.next;
}
inline int64_t TextOffset(const RegionReader& reader) {
  return reader.buffer_start + static_cast<int64_t>(reader.next);
}

// At least `count` unread bytes in the buffer unless the file ends first
// (count is at most the buffer's size); returns how many there are.
size_t Fill(RegionReader& reader, size_t count);

// A line end at the read position: LF, or CR LF; 0 when there is none.
size_t LineEndSize(RegionReader& reader);

// Takes a line end of `size` bytes: the next line starts after it.
void TakeLineEnd(RegionReader& reader, size_t size);

// Everything up to and including the next LF, or to the end of the file.
void SkipRestOfLine(RegionReader& reader);

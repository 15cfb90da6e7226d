// Text written through a buffer of its own to a file or to standard output,
// for the lines of diff and the cells of CSV and JSON, its lines ended as the
// system ends text lines; the first failure is kept, and writes do nothing
// after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/line_end.h"
#include "common/platform.h"

struct TextOutput {
  static constexpr size_t kBufferSize = 64 * 1024;
  FileHandle file = kNoFile;  // kNoFile: standard output
  uint8_t error = 0;
  SystemFailure failure;  // why the first failed write failed
  size_t used = 0;
  std::array<char, kBufferSize> buffer;
};

void FlushText(TextOutput& out);

inline void PutBytes(TextOutput& out, std::string_view bytes) {
  if (out.used + bytes.size() > out.buffer.size()) FlushText(out);
  if (bytes.size() > out.buffer.size()) {
    for (size_t i = 0; i < bytes.size(); i += out.buffer.size()) {
      PutBytes(out, bytes.substr(i, out.buffer.size()));
    }
    return;
  }
  bytes.copy(out.buffer.data() + out.used, bytes.size());
  out.used += bytes.size();
}

// Each "\n" of `text` goes out as the system ends a text line.
inline void Put(TextOutput& out, std::string_view text) {
  PutTextLines(text, [&out](std::string_view part) { PutBytes(out, part); });
}

inline void PutChar(TextOutput& out, char c) {
  if (c == '\n' && kMessageLineEnd.size() > 1) {
    PutBytes(out, kMessageLineEnd);
    return;
  }
  if (out.used == out.buffer.size()) FlushText(out);
  out.buffer[out.used++] = c;
}

void PutDecimal(TextOutput& out, int64_t value);
// Two uppercase hexadecimal digits, as kartex writes a byte.
void PutHexByte(TextOutput& out, uint8_t value);

// The three kinds of file the tools use: the world file as a byte file, the
// anchor list as a text file for reading, the region files as text files for
// writing. One mechanism carries a failure to the fatal stop: each operation
// leaves its error number in the file's `error` (0 when it succeeded), and
// the caller checks it right after the operation (CheckIo), which ends the
// run at a failure. So no operation ever follows a failed one, and none
// looks at an earlier failure. A text reader's failed read ends its text,
// and the failure waits in `error` for the check that follows the reading of
// the line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "common/platform.h"

// The world file, opened for reading and writing, read and written one byte
// at a position.
struct ByteFile {
  FileHandle handle;
  uint8_t error = 0;
};

void OpenByteFile(ByteFile& file, const char* name);
int64_t ByteFileSize(ByteFile& file);
uint8_t ReadByteAt(ByteFile& file, int64_t offset);  // 100 at or past the end
void WriteByteAt(ByteFile& file, int64_t offset, uint8_t byte);
void CloseByteFile(ByteFile& file);

// The world file read once, front to back. Each refill hands on whatever one
// read call returned, so nothing already read waits for more to arrive.
struct ByteReader {
  static constexpr size_t kBufferSize = 64 * 1024;
  ByteFile file;
  int64_t position = 0;  // offset of the next byte to read
  size_t next = 0, end = 0;
  std::array<uint8_t, kBufferSize> buffer;
};

uint8_t RefillAndRead(ByteReader& reader);

inline uint8_t ReadByte(ByteReader& reader) {
  if (reader.next == reader.end) return RefillAndRead(reader);
  ++reader.position;
  return reader.buffer[reader.next++];
}

// The bytes already in the buffer, for work on many at a time; MarkBytesRead says
// how many of them were used.
inline std::span<const uint8_t> UnreadBytes(const ByteReader& reader) {
  return {reader.buffer.data() + reader.next, reader.end - reader.next};
}

inline void MarkBytesRead(ByteReader& reader, size_t count) {
  reader.next += count;
  reader.position += static_cast<int64_t>(count);
}

// A text file read through a 128-byte buffer. The end of the file and a
// failed read both read as the end, after which nothing more is read; the
// failure stays in `error` for the line's check.
struct TextReader {
  static constexpr size_t kBufferSize = 128;
  FileHandle handle;
  uint8_t error = 0;
  bool ended = false;
  size_t next = 0, end = 0;
  std::array<uint8_t, kBufferSize> buffer;
};

inline constexpr int kEndOfText = -1;

void OpenTextReader(TextReader& reader, const char* name);
int PeekText(TextReader& reader);                            // the next byte, or kEndOfText
inline void SkipText(TextReader& reader) { ++reader.next; }  // only after a byte was peeked
void CloseTextReader(TextReader& reader);

// A text file for writing. It reaches the disk in whole 128-byte portions and
// at its close: a stop leaves exactly the whole portions of what was written.
// The buffer holds many portions, written out together.
struct TextWriter {
  static constexpr size_t kPortion = 128;
  static constexpr size_t kBufferSize = 1024 * kPortion;
  FileHandle handle;
  uint8_t error = 0;
  size_t used = 0;
  std::array<uint8_t, kBufferSize> buffer;
};

// Never empties the file open as `world`: that is error 5. While the writer
// is open, a stop writes out its whole portions.
void CreateTextWriter(TextWriter& writer, const char* name, FileHandle world);
void WriteOut(TextWriter& writer);

inline void WriteText(TextWriter& writer, const char* text, size_t size) {
  while (writer.used + size > writer.buffer.size()) {
    const size_t room = writer.buffer.size() - writer.used;
    std::memcpy(writer.buffer.data() + writer.used, text, room);
    writer.used += room;
    text += room;
    size -= room;
    WriteOut(writer);
  }
  std::memcpy(writer.buffer.data() + writer.used, text, size);
  writer.used += size;
}

inline void WriteText(TextWriter& writer, std::string_view text) {
  WriteText(writer, text.data(), text.size());
}

// The free part of the buffer, to be filled in place; MarkSpaceFilled says how much
// of it was filled. Neither writes anything out.
inline std::span<char> FreeBufferSpace(TextWriter& writer) {
  return {reinterpret_cast<char*>(writer.buffer.data()) + writer.used,
          writer.buffer.size() - writer.used};
}

inline void MarkSpaceFilled(TextWriter& writer, size_t count) { writer.used += count; }

void CloseTextWriter(TextWriter& writer);

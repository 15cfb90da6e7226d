// File operations over the platform seam, each followed by the interruption
// check.
#include "common/files.h"

#include <algorithm>
#include <utility>

#include "common/platform.h"
#include "common/run.h"

namespace {

// What a call of the system answered, once an interruption that arrived
// during it has been acted on.
uint8_t Answer(uint8_t result) {
  ActOnInterruption();
  return result;
}

// At a stop: the whole portions of the open writer go to the disk, the rest
// is dropped, as if each portion had been written when it filled.
void WriteOutWholePortions(void* context) {
  const TextWriter& writer = *static_cast<TextWriter*>(context);
  if (writer.error != 0) return;
  const size_t whole = writer.used / TextWriter::kPortion * TextWriter::kPortion;
  if (whole > 0) g_platform.write(writer.handle, {writer.buffer.data(), whole});
}

}  // namespace

void OpenByteFile(ByteFile& file, const char* name) {
  file.error = Answer(g_platform.open(name, OpenMode::kReadWrite, &file.handle));
}

int64_t ByteFileSize(ByteFile& file) {
  int64_t bytes = 0;
  if (file.error == 0) file.error = Answer(g_platform.size(file.handle, &bytes));
  return bytes;
}

uint8_t ReadByteAt(ByteFile& file, int64_t offset) {
  uint8_t byte = 0;
  if (file.error != 0) return 0;
  size_t got = 0;
  file.error = Answer(g_platform.read_at(file.handle, offset, {&byte, 1}, &got));
  if (file.error == 0 && got == 0) file.error = 100;
  return byte;
}

void WriteByteAt(ByteFile& file, int64_t offset, uint8_t byte) {
  if (file.error == 0) file.error = Answer(g_platform.write_at(file.handle, offset, {&byte, 1}));
}

void CloseByteFile(ByteFile& file) {
  if (file.error == 0) file.error = Answer(g_platform.close(file.handle));
  file.handle = kNoFile;
}

uint8_t RefillAndRead(ByteReader& reader) {
  if (reader.file.error != 0) return 0;
  size_t got = 0;
  reader.file.error = Answer(g_platform.read(reader.file.handle, reader.buffer, &got));
  if (reader.file.error == 0 && got == 0) reader.file.error = 100;
  if (reader.file.error != 0) return 0;
  reader.next = 1;
  reader.end = got;
  ++reader.position;
  return reader.buffer[0];
}

void OpenTextReader(TextReader& reader, const char* name) {
  reader.error = Answer(g_platform.open(name, OpenMode::kReadOnly, &reader.handle));
}

int PeekText(TextReader& reader) {
  if (reader.next == reader.end) {
    if (reader.ended || reader.error != 0) return kEndOfText;
    size_t got = 0;
    reader.error = Answer(g_platform.read(reader.handle, reader.buffer, &got));
    reader.next = 0;
    reader.end = reader.error == 0 ? got : 0;
    if (reader.end == 0) {
      reader.ended = true;
      return kEndOfText;
    }
  }
  return reader.buffer[reader.next];
}

void CloseTextReader(TextReader& reader) {
  // A list that was only read has nothing to lose at its close.
  Answer(g_platform.close(reader.handle));
  reader.handle = kNoFile;
}

void CreateTextWriter(TextWriter& writer, const char* name, FileHandle world) {
  writer.used = 0;
  writer.error = Answer(g_platform.create(name, world, &writer.handle));
  if (writer.error == 0) SetStopWriteOut({WriteOutWholePortions, &writer});
}

void WriteOut(TextWriter& writer) {
  // The buffer is empty before an interruption is acted on, so the stop does
  // not write the same portions a second time.
  const size_t used = std::exchange(writer.used, 0);
  if (writer.error == 0 && used > 0) {
    writer.error = Answer(g_platform.write(writer.handle, {writer.buffer.data(), used}));
  }
}

void CloseTextWriter(TextWriter& writer) {
  WriteOut(writer);
  if (writer.error == 0) writer.error = Answer(g_platform.close(writer.handle));
  writer.handle = kNoFile;
  SetStopWriteOut({});
}

// File operations over the platform seam, each followed by the interruption
// check. Each sets the file's error number from its own outcome alone: the
// caller's check after it ends the run at a failure (files.h).
#include "common/files.h"

#include <algorithm>
#include <utility>

#include "common/platform.h"
#include "common/run.h"

namespace {

// What a call of the system answered, once an interruption that arrived
// during it has been acted on.
uint8_t ResultUnlessInterrupted(uint8_t result) {
  ActOnInterruption();
  return result;
}

// At a stop: the whole portions of the open writer go to the disk, the rest
// is dropped, as if each portion had been written when it filled.
void WriteOutWholePortions(void* context) {
  // After a failed write-out the buffer is empty (WriteOut empties it first),
  // and what a failing step adds to it before its check is less than a
  // portion, so a failed writer writes nothing more here.
  const TextWriter& writer = *static_cast<TextWriter*>(context);
  const size_t whole = writer.used / TextWriter::kPortion * TextWriter::kPortion;
  if (whole > 0) g_platform.write(writer.handle, {writer.buffer.data(), whole});
}

}  // namespace

void OpenByteFile(ByteFile& file, const char* name) {
  file.error = ResultUnlessInterrupted(g_platform.open(name, OpenMode::kReadWrite, &file.handle));
}

int64_t ByteFileSize(ByteFile& file) {
  int64_t bytes = 0;
  file.error = ResultUnlessInterrupted(g_platform.size(file.handle, &bytes));
  return bytes;
}

uint8_t ReadByteAt(ByteFile& file, int64_t offset) {
  uint8_t byte = 0;
  size_t got = 0;
  file.error = ResultUnlessInterrupted(g_platform.read_at(file.handle, offset, {&byte, 1}, &got));
  if (file.error == 0 && got == 0) file.error = 100;
  return byte;
}

void WriteByteAt(ByteFile& file, int64_t offset, uint8_t byte) {
  file.error = ResultUnlessInterrupted(g_platform.write_at(file.handle, offset, {&byte, 1}));
}

void CloseByteFile(ByteFile& file) {
  file.error = ResultUnlessInterrupted(g_platform.close(file.handle));
  file.handle = kNoFile;
}

uint8_t RefillAndRead(ByteReader& reader) {
  size_t got = 0;
  reader.file.error =
      ResultUnlessInterrupted(g_platform.read(reader.file.handle, reader.buffer, &got));
  if (reader.file.error == 0 && got == 0) reader.file.error = 100;
  if (reader.file.error != 0) return 0;
  reader.next = 1;
  reader.end = got;
  ++reader.position;
  return reader.buffer[0];
}

void OpenTextReader(TextReader& reader, const char* name) {
  reader.error =
      ResultUnlessInterrupted(g_platform.open(name, OpenMode::kReadOnly, &reader.handle));
}

int PeekText(TextReader& reader) {
  if (reader.next == reader.end) {
    // A failed read ends the text as the end of the file does.
    if (reader.ended) return kEndOfText;
    size_t got = 0;
    reader.error = ResultUnlessInterrupted(g_platform.read(reader.handle, reader.buffer, &got));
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
  ResultUnlessInterrupted(g_platform.close(reader.handle));
  reader.handle = kNoFile;
}

void CreateTextWriter(TextWriter& writer, const char* name, FileHandle world) {
  writer.used = 0;
  writer.error = ResultUnlessInterrupted(g_platform.create(name, world, &writer.handle));
  if (writer.error == 0) SetStopWriteOut({WriteOutWholePortions, &writer});
}

void WriteOut(TextWriter& writer) {
  // The buffer is empty before an interruption is acted on, so the stop does
  // not write the same portions a second time.
  const size_t used = std::exchange(writer.used, 0);
  writer.error =
      used == 0
          ? 0
          : ResultUnlessInterrupted(g_platform.write(writer.handle, {writer.buffer.data(), used}));
}

// Two steps, its last bytes written out and the close, the second only when
// the first succeeded.
void CloseTextWriter(TextWriter& writer) {
  WriteOut(writer);
  if (writer.error == 0) writer.error = ResultUnlessInterrupted(g_platform.close(writer.handle));
  writer.handle = kNoFile;
  SetStopWriteOut({});
}

// Buffered reading and writing of picture files through the platform.
#include "kartgrid/picture_file.h"

#include <algorithm>
#include <cstring>

#include "kartgrid/world_file.h"

// Moves bytes between the platform's files and fixed buffers, and tells from a name or from first
// bytes what an input is. On the way out WritePicture collects bytes and FlushPicture hands them
// on, so a caller must flush once more after its last write or lose the tail. On the way in every
// read goes through RefillPicture, which is called when `next` has reached `end`. Errors stick:
// after the first one, both directions do nothing more until the structure is set up again.
void FlushPicture(PictureOutput& output) {
  if (output.error == 0 && output.used > 0) {
    output.error = g_platform.write(output.file, {output.buffer.data(), output.used});
    if (output.error != 0) output.failure = g_platform.last_failure();
  }
  // Emptied after a failure too: the bytes are given up, and `error` keeps the loss known.
  output.used = 0;
}

void WritePicture(PictureOutput& output, std::span<const uint8_t> bytes) {
  while (!bytes.empty() && output.error == 0) {
    // A piece at least as large as the buffer skips the copy, but only while the buffer is empty;
    // otherwise it would overtake bytes still waiting there.
    if (output.used == 0 && bytes.size() >= output.buffer.size()) {
      output.error = g_platform.write(output.file, bytes);
      if (output.error != 0) output.failure = g_platform.last_failure();
      return;
    }
    const size_t taken = std::min(bytes.size(), output.buffer.size() - output.used);
    std::memcpy(output.buffer.data() + output.used, bytes.data(), taken);
    output.used += taken;
    bytes = bytes.subspan(taken);
    if (output.used == output.buffer.size()) FlushPicture(output);
  }
}

void StartPictureInput(PictureInput& input, FileHandle file) {
  input.file = file;
  input.error = 0;
  input.ended = false;
  input.next = input.end = 0;
}

bool RefillPicture(PictureInput& input) {
  // No read follows a failure or the end, so a terminal is not asked again after its end of input.
  if (input.error != 0 || input.ended) return false;
  size_t got = 0;
  // A read that waits for input (a pipe, a terminal) ends on a signal.
  input.error = g_platform.read_input(input.file, input.buffer, &got);
  if (input.error != 0) {
    input.failure = g_platform.last_failure();
    return false;
  }
  input.next = 0;
  input.end = got;
  // Only a read of nothing means the end; a short read, common from a pipe, is just a smaller
  // stretch.
  if (got == 0) input.ended = true;
  return got > 0;
}

bool ReadPicture(PictureInput& input, std::span<uint8_t> into) {
  while (!into.empty()) {
    if (input.next == input.end && !RefillPicture(input)) return false;
    const size_t taken = std::min(into.size(), input.end - input.next);
    std::memcpy(into.data(), input.buffer.data() + input.next, taken);
    input.next += taken;
    into = into.subspan(taken);
  }
  return true;
}

int ReadPictureByte(PictureInput& input) {
  if (input.next == input.end && !RefillPicture(input)) return -1;
  return input.buffer[input.next++];
}

InputKind TellInputKind(PictureInput& input) {
  // The answer is not needed: after a failure or at the end `next` still equals `end`, and the
  // test for nothing to tell by catches it.
  if (input.next == input.end) RefillPicture(input);
  // Scans with an index of its own, so `input.next` stays put and the reader chosen still gets
  // every byte.
  size_t at = input.next;
  // A spreadsheet's CSV may begin with the byte order mark of UTF-8.
  if (input.end - at >= 3 && input.buffer[at] == 0xEF && input.buffer[at + 1] == 0xBB &&
      input.buffer[at + 2] == 0xBF) {
    at += 3;
  }
  while (at < input.end && (input.buffer[at] == ' ' || input.buffer[at] == '\t' ||
                            input.buffer[at] == '\r' || input.buffer[at] == '\n')) {
    ++at;
  }
  // Nothing to tell by (empty, or unread) goes to the picture reader, which
  // names the fault as it does for a file.
  if (at == input.end) return InputKind::kPicture;
  const uint8_t first = input.buffer[at];
  if (first == '{') return InputKind::kJson;
  // A cell: decimal, or hexadecimal (--hex), perhaps quoted or empty.
  const bool hex_digit = (first >= '0' && first <= '9') || (first >= 'A' && first <= 'F') ||
                         (first >= 'a' && first <= 'f');
  // Neither the 'P' of a PGM nor the first byte of a PNG is in this set, so pictures fall through.
  if (hex_digit || first == ',' || first == '"' || first == '-' || first == '+') {
    return InputKind::kCsv;
  }
  return InputKind::kPicture;
}

uint8_t OpenInput(const char* name, FileHandle* file) {
  if (IsStandardStream(name)) {
    *file = g_platform.standard_input();
    return 0;
  }
  return g_platform.open_regular(name, OpenMode::kReadOnly, file);
}

void CloseInput(const char* name, FileHandle file) {
  // A file that was only read has nothing to lose at its close.
  if (!IsStandardStream(name) && file != kNoFile) g_platform.close(file);
}

int BlockOfName(std::string_view name, std::initializer_list<std::string_view> endings) {
  // Both separators count on every system.
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::array<char, 16> upper{};
  // Checked before the copy, which would otherwise run past `upper`.
  if (name.size() > upper.size()) return 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view text{upper.data(), name.size()};
  bool known = false;
  for (const std::string_view ending : endings) {
    // The length must fit exactly: "berei_07.png" has 12 characters, 8 and the 4 of ".PNG", and
    // gives block 7. This also makes sure that text[6] and text[7] exist.
    known = known || (text.size() == 8 + ending.size() && text.ends_with(ending));
  }
  if (!known || !text.starts_with("BEREI_")) return 0;
  const char tens = text[6], ones = text[7];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return 0;
  const int block = (tens - '0') * 10 + (ones - '0');
  return block >= 1 && block <= kBlockCount ? block : 0;
}

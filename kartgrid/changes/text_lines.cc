// Lines of a text file, one at a time, found in the input's buffer a
// stretch at a time.
#include "kartgrid/changes/text_lines.h"

#include <algorithm>
#include <cstring>

void StartLines(TextLines& lines, FileHandle file) {
  StartPictureInput(lines.input, file);
  lines.number = 0;
}

LineRead NextLine(TextLines& lines, std::string_view& line) {
  PictureInput& input = lines.input;
  if (input.next == input.end && !RefillPicture(input)) {
    return input.error != 0 ? LineRead::kFailed : LineRead::kEnd;
  }
  ++lines.number;
  size_t size = 0;
  for (;;) {
    const uint8_t* from = input.buffer.data() + input.next;
    // One byte past the longest line tells a line that is too long; it is
    // refused at once, as the rest of such a line may never end.
    const size_t looked = std::min(input.end - input.next, lines.line.size() + 1 - size);
    const auto* line_feed = static_cast<const uint8_t*>(std::memchr(from, '\n', looked));
    const size_t taken = line_feed != nullptr ? static_cast<size_t>(line_feed - from) : looked;
    if (size + taken > lines.line.size()) return LineRead::kTooLong;
    input.next += taken;
    if (line_feed != nullptr && size == 0) {
      // Whole in the buffer: read from there, until the next line is read.
      ++input.next;
      line = {reinterpret_cast<const char*>(from), taken};
      break;
    }
    std::memcpy(lines.line.data() + size, from, taken);
    size += taken;
    if (line_feed != nullptr) {
      ++input.next;
      line = {lines.line.data(), size};
      break;
    }
    if (!RefillPicture(input)) {
      if (input.error != 0) return LineRead::kFailed;
      line = {lines.line.data(), size};
      break;
    }
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return LineRead::kLine;
}

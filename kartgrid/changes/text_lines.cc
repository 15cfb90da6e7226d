// Lines of a text file, one at a time.
#include "kartgrid/changes/text_lines.h"

void StartLines(TextLines& lines, FileHandle file) {
  StartPictureInput(lines.input, file);
  lines.number = 0;
}

LineRead NextLine(TextLines& lines, std::string_view& line) {
  size_t size = 0;
  int c = ReadPictureByte(lines.input);
  if (c < 0) return lines.input.error != 0 ? LineRead::kFailed : LineRead::kEnd;
  ++lines.number;
  for (; c >= 0 && c != '\n'; c = ReadPictureByte(lines.input)) {
    // Refused at once: the rest of such a line may never end.
    if (size == lines.line.size()) return LineRead::kTooLong;
    lines.line[size++] = static_cast<char>(c);
  }
  if (lines.input.error != 0) return LineRead::kFailed;
  if (size > 0 && lines.line[size - 1] == '\r') --size;
  line = {lines.line.data(), size};
  return LineRead::kLine;
}

// A text file read line by line through a fixed buffer, the line end (LF,
// or CR LF) taken off; lines are counted from 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kartgrid/picture_file.h"

struct TextLines {
  static constexpr size_t kMaxLine = 256;
  PictureInput input;
  int64_t number = 0;  // of the line last read
  std::array<char, kMaxLine> line;
};

enum class LineRead : uint8_t {
  kLine,
  kEnd,      // no line is left
  kTooLong,  // longer than kMaxLine; nothing more is read
  kFailed,   // a read failed: input.error and input.failure say why
};

void StartLines(TextLines& lines, FileHandle file);
// The next line, its line end taken off; it stays as read until the next.
LineRead NextLine(TextLines& lines, std::string_view& line);

// Text of the tool's lines, built in fixed buffers: numbers, offsets, what a
// region file holds where something else was expected, and the system's
// reasons in plain words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/platform.h"

// Text of bounded size; what does not fit is cut off.
struct ShortText {
  std::array<char, 256> text;
  size_t size = 0;
  std::string_view view() const { return {text.data(), size}; }
};

void Add(ShortText& text, std::string_view part);
void AddDecimal(ShortText& text, int64_t value);
// Uppercase hexadecimal, at least six digits, as the region files show
// offsets, but never cut to 24 bits.
void AddOffset(ShortText& text, int64_t value);
// The `width` bytes of `ahead` (fewer where a line end or the end of the
// file comes first) quoted, with any byte that is not printable ASCII as
// \xHH, and the line end or end of the file after them named in words.
void AddFound(ShortText& text, std::span<const uint8_t> ahead, size_t width);

// The system's reason in plain words, alike on every system.
std::string_view ReasonText(Reason reason);

// One line written out through `write` in parts as it fills, so names of
// any length go out whole; Finish ends the line. `error` keeps the first
// failure of `write`.
struct MessageLine {
  uint8_t (*write)(std::string_view text);
  std::array<char, 512> text{};
  size_t size = 0;
  uint8_t error = 0;
};

// Each "\n" of `text` is the system's line end.
void Add(MessageLine& line, std::string_view text);
void AddDecimal(MessageLine& line, int64_t value);
void AddOffset(MessageLine& line, int64_t value);
void Finish(MessageLine& line);

// The reason in words; one the table has no words for is named by the
// system's own code.
void AddReason(MessageLine& line, SystemFailure failure);

// A name as the messages quote it: as it stands when it is plain, else in
// quotes, with every byte that could upset a terminal as \xHH. A backslash
// is written as \x5C, so that it cannot be read as such a form, except on
// Windows, where it separates folders and stays as it is.
void AddName(MessageLine& line, std::string_view name);

// "TOOL: " on standard error, to be followed by the message.
MessageLine ErrorLine(std::string_view tool);

// A text file read through a fixed buffer, a byte at a time or, by the
// readers of CSV and JSON, a stretch of the buffer at a time, with the line
// and column of the next byte, for the places their refusals name.
#pragma once

#include <array>
#include <cstdint>

#include "common/message_text.h"
#include "kartgrid/picture_file.h"

// The next byte is the input's unread one, so a reader may scan the buffer
// itself and then go on byte by byte where it stopped.
struct TextCursor {
  PictureInput input;
  int64_t line = 1, column = 1;
};

// The next byte without taking it; -1 at the end or after a failed read.
inline int Peek(TextCursor& cursor) {
  PictureInput& input = cursor.input;
  if (input.next == input.end && !RefillPicture(input)) return -1;
  return input.buffer[input.next];
}

inline int Take(TextCursor& cursor) {
  const int c = Peek(cursor);
  if (c < 0) return c;
  ++cursor.input.next;
  if (c == '\n') {
    ++cursor.line;
    cursor.column = 1;
  } else {
    ++cursor.column;
  }
  return c;
}

// What a reader refused, and where.
struct TextFault {
  int64_t line = 0, column = 0;
  ShortText reason;
};

// Where a token began, for a refusal of it whole.
struct TextPlace {
  int64_t line = 1, column = 1;
};

inline TextPlace PlaceOf(const TextCursor& cursor) { return {cursor.line, cursor.column}; }

inline bool Refuse(TextPlace place, TextFault& fault, std::string_view reason) {
  fault.line = place.line;
  fault.column = place.column;
  fault.reason = {};
  Add(fault.reason, reason);
  return false;
}

inline bool Refuse(const TextCursor& cursor, TextFault& fault, std::string_view reason) {
  return Refuse(PlaceOf(cursor), fault, reason);
}

// A byte where a number or a separator should be, in words: what it is
// when a script would likely mean it ("a sign", "a quote"), else itself;
// at the file's start, a byte order mark is named as one.
void AddStrayByte(ShortText& text, int c, bool at_start = false);

constexpr int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Each byte's value as a digit, or kNoDigit, for the readers that scan the
// buffer; made as the program is compiled.
inline constexpr uint8_t kNoDigit = 0xFF;
struct DigitTable {
  std::array<uint8_t, 256> value;
};
constexpr DigitTable MakeDigitTable(bool hex) {
  DigitTable digits{};
  for (int c = 0; c < 256; ++c) {
    const int v = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    digits.value[static_cast<size_t>(c)] = v < 0 ? kNoDigit : static_cast<uint8_t>(v);
  }
  return digits;
}
inline constexpr DigitTable kDecimalDigitValues = MakeDigitTable(false);
inline constexpr DigitTable kHexDigitValues = MakeDigitTable(true);

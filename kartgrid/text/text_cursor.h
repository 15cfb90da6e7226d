// A text file read a byte at a time through a fixed buffer, with one byte
// of look-ahead and the line and column of the next byte, for the readers
// of CSV and JSON and the places their refusals name.
#pragma once

#include <cstdint>

#include "common/message_text.h"
#include "kartgrid/picture_file.h"

struct TextCursor {
  PictureInput input;
  int peeked = -2;  // -2: nothing looked at yet
  int64_t line = 1, column = 1;
};

// The next byte without taking it; -1 at the end or after a failed read.
inline int Peek(TextCursor& cursor) {
  if (cursor.peeked == -2) cursor.peeked = ReadPictureByte(cursor.input);
  return cursor.peeked;
}

inline int Take(TextCursor& cursor) {
  const int c = Peek(cursor);
  cursor.peeked = -2;
  if (c == '\n') {
    ++cursor.line;
    cursor.column = 1;
  } else if (c >= 0) {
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

inline int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

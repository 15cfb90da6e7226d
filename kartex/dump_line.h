// The pieces that region file lines are made of.
#pragma once

#include <array>
#include <cstdint>

#include "common/files.h"
#include "common/hex_forms.h"
#include "common/byte_fields.h"

inline constexpr char kLineEnd[] = "\r\n";

// An offset field and its separator: "000930 : ".
inline void WriteOffsetField(TextWriter& region, int64_t offset) {
  Put(region, AsView(HexOffset(offset)));
  Put(region, " : ");
}

inline void WriteByteField(TextWriter& region, uint8_t byte) {
  Put(region, kByteFields.text[byte].data(), 3);
}

// The text column of one dump line: control bytes show as spaces, every other
// byte as itself.
struct TextColumn {
  std::array<char, 16> text;
  size_t size = 0;
};

inline void Append(TextColumn& column, uint8_t byte) {
  column.text[column.size++] = static_cast<char>(byte < 0x20 ? 0x20 : byte);
}

// " | ", the text column and the line end.
inline void WriteTextColumn(TextWriter& region, TextColumn& column) {
  Put(region, " | ");
  Put(region, column.text.data(), column.size);
  Put(region, kLineEnd);
  column.size = 0;
}

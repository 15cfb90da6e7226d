// The pieces that region file lines are made of.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "common/files.h"
#include "common/hex_forms.h"

inline constexpr char kLineEnd[] = "\r\n";

// An offset field and its separator: "000930 : ".
inline void WriteOffsetField(TextWriter& region, int64_t offset) {
  Put(region, AsView(HexOffset(offset)));
  Put(region, " : ");
}

// Each byte's field, two digits and a space, made once: as text, and as the
// bits of those three bytes in memory order for writing many at a time.
struct ByteFields {
  std::array<std::array<char, 3>, 256> text;
  std::array<uint64_t, 256> bits;
  constexpr ByteFields() : text{} {
    for (int i = 0; i < 256; ++i) {
      const HexByteText digits = HexByte(static_cast<uint8_t>(i));
      text[static_cast<size_t>(i)] = {digits[0], digits[1], ' '};
      bits[static_cast<size_t>(i)] = static_cast<uint64_t>(digits[0]) |
                                     static_cast<uint64_t>(digits[1]) << 8 | uint64_t{' '} << 16;
    }
  }
};
inline constexpr ByteFields kByteFields;

// The fields of `bytes` into `out`, which has room for 3 bytes each: eight
// fields at a time as three 8-byte stores.
inline void FormatByteFields(std::span<const uint8_t> bytes, char* out) {
  static_assert(std::endian::native == std::endian::little, "fields are packed little-endian");
  const auto& f = kByteFields.bits;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8, out += 24) {
    const uint8_t* b = bytes.data() + i;
    const uint64_t words[3] = {
        f[b[0]] | f[b[1]] << 24 | f[b[2]] << 48,
        f[b[2]] >> 16 | f[b[3]] << 8 | f[b[4]] << 32 | f[b[5]] << 56,
        f[b[5]] >> 8 | f[b[6]] << 16 | f[b[7]] << 40,
    };
    std::memcpy(out, words, sizeof words);
  }
  for (; i < bytes.size(); ++i, out += 3) std::memcpy(out, kByteFields.text[bytes[i]].data(), 3);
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

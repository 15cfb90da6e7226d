// Byte fields, two uppercase hexadecimal digits and a space, as the region
// files hold them: one at a time for dump lines, many at a time for the block
// matrix, written by the dump and compared against by the write-back.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/hex_forms.h"

// Each byte's field, made once.
struct ByteFields {
  std::array<std::array<char, 3>, 256> text;
  constexpr ByteFields() : text{} {
    for (int i = 0; i < 256; ++i) {
      const HexByteText digits = HexByte(static_cast<uint8_t>(i));
      text[static_cast<size_t>(i)] = {digits[0], digits[1], ' '};
    }
  }
};
inline constexpr ByteFields kByteFields;

// The fields of `bytes` into `out`, which has room for 3 bytes each, by the
// fastest way this processor has.
void FormatByteFields(std::span<const uint8_t> bytes, char* out);

// How many of the fields at `text` (3 bytes each, one for every byte of
// `bytes`) are exactly the fields of `bytes`, counted from the first: the
// index of the first that differs, or bytes.size().
size_t MatchingFields(std::span<const uint8_t> bytes, const char* text);

// The ways themselves, each giving the same result.
void FormatByteFieldsPortable(std::span<const uint8_t> bytes, char* out);
size_t MatchingFieldsPortable(std::span<const uint8_t> bytes, const char* text);
#if defined(__x86_64__)
#define WELT_SSSE3_FIELDS 1
bool HasSsse3();
void FormatByteFieldsSsse3(std::span<const uint8_t> bytes, char* out);
size_t MatchingFieldsSsse3(std::span<const uint8_t> bytes, const char* text);
#endif

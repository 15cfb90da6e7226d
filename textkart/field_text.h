// Reading the pieces of region file text: hexadecimal digits of either case,
// and the byte field, two digits and a space, one at a time or many.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/byte_fields.h"

inline constexpr uint8_t kNotHex = 0x10;

// Made as the program is compiled.
struct HexValues {
  std::array<uint8_t, 256> value;
};
inline constexpr HexValues kHexValues = [] {
  HexValues values{};
  for (int c = 0; c < 256; ++c) {
    uint8_t v = kNotHex;
    if (c >= '0' && c <= '9') v = static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') v = static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') v = static_cast<uint8_t>(c - 'a' + 10);
    values.value[static_cast<size_t>(c)] = v;
  }
  return values;
}();

// The byte that the three bytes at `text` show, or -1 when they are not a
// byte field.
inline int FieldValue(const uint8_t* text) {
  const uint8_t high = kHexValues.value[text[0]];
  const uint8_t low = kHexValues.value[text[1]];
  if ((high | low) >= kNotHex || text[2] != ' ') return -1;
  return high << 4 | low;
}

// The fields at `text` (3 bytes each, `count` of them) decoded into
// `values`, which has room for `count`: how many from the first are byte
// fields, each one's byte in `values`; count when all are. By the fastest
// way this processor has, unless the build asks for the plain way alone
// (WELT_PORTABLE_FIELDS), so that tests run both.
size_t DecodeFields(const uint8_t* text, size_t count, uint8_t* values);

// The ways themselves, each giving the same result.
size_t DecodeFieldsPortable(const uint8_t* text, size_t count, uint8_t* values);
#if WELT_SSSE3_FIELDS
size_t DecodeFieldsSsse3(const uint8_t* text, size_t count, uint8_t* values);
#endif

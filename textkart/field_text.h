// Reading the pieces of region file text: hexadecimal digits of either case,
// and the byte field, two digits and a space.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint8_t kNotHex = 0x10;

struct HexValues {
  std::array<uint8_t, 256> value;
  constexpr HexValues() : value{} {
    for (int c = 0; c < 256; ++c) {
      uint8_t v = kNotHex;
      if (c >= '0' && c <= '9') v = static_cast<uint8_t>(c - '0');
      if (c >= 'A' && c <= 'F') v = static_cast<uint8_t>(c - 'A' + 10);
      if (c >= 'a' && c <= 'f') v = static_cast<uint8_t>(c - 'a' + 10);
      value[static_cast<size_t>(c)] = v;
    }
  }
};
inline constexpr HexValues kHexValues;

// The byte that the three bytes at `text` show, or -1 when they are not a
// byte field.
inline int FieldValue(const uint8_t* text) {
  const uint8_t high = kHexValues.value[text[0]];
  const uint8_t low = kHexValues.value[text[1]];
  if ((high | low) >= kNotHex || text[2] != ' ') return -1;
  return high << 4 | low;
}

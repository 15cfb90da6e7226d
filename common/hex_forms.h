// The text forms of numbers shown to the user: uppercase hexadecimal, fixed
// width, no prefix or sign.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

using HexByteText = std::array<char, 2>;
using HexOffsetText = std::array<char, 6>;

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr HexByteText HexByte(uint8_t value) {
  return {kHexDigits[value >> 4], kHexDigits[value & 0xF]};
}

// Shows bits 0 to 23 only, so a negative value shows the low 24 bits of its
// two's complement.
constexpr HexOffsetText HexOffset(int64_t value) {
  HexOffsetText text{};
  auto bits = static_cast<uint64_t>(value);
  for (size_t i = text.size(); i-- > 0; bits >>= 4) text[i] = kHexDigits[bits & 0xF];
  return text;
}

template <size_t N>
constexpr std::string_view AsView(const std::array<char, N>& text) {
  return {text.data(), N};
}

// The text forms of numbers shown to the user: uppercase hexadecimal, fixed
// width, no prefix or sign.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

using HexByteText = std::array<char, 2>;
using HexWordText = std::array<char, 4>;
using HexOffsetText = std::array<char, 6>;

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The low N digits of `bits`, the highest first.
template <size_t N>
constexpr std::array<char, N> LowHexDigits(uint64_t bits) {
  std::array<char, N> text{};
  for (size_t i = N; i-- > 0; bits >>= 4) text[i] = kHexDigits[bits & 0xF];
  return text;
}

constexpr HexByteText HexByte(uint8_t value) { return LowHexDigits<2>(value); }

// An error location's offset, as the report line shows it.
constexpr HexWordText HexWord(uint16_t value) { return LowHexDigits<4>(value); }

// Shows bits 0 to 23 only, so a negative value shows the low 24 bits of its
// two's complement.
constexpr HexOffsetText HexOffset(int64_t value) {
  return LowHexDigits<6>(static_cast<uint64_t>(value));
}

template <size_t N>
constexpr std::string_view AsView(const std::array<char, N>& text) {
  return {text.data(), N};
}

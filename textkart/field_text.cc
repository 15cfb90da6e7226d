// Byte fields decoded many at a time: what a region file whose block has
// changed throughout spends its check on.
#include "textkart/field_text.h"

#include <bit>

#if WELT_SSSE3_FIELDS
#include <immintrin.h>
#endif

size_t DecodeFieldsPortable(const uint8_t* text, size_t count, uint8_t* values) {
  for (size_t i = 0; i < count; ++i) {
    const int value = FieldValue(text + 3 * i);
    if (value < 0) return i;
    values[i] = static_cast<uint8_t>(value);
  }
  return count;
}

#if WELT_SSSE3_FIELDS

namespace {

// Sixteen fields are 48 bytes, three vectors. Each digit becomes its value
// where it stands; then the high digits (bytes 3i) and the low digits
// (bytes 3i + 1) are gathered from all three, 0x80 picking nothing, and
// every third byte must be a space.
struct DecodeTables {
  std::array<uint8_t, 48> high, low, spaces;
};
constexpr DecodeTables kDecodeTables = [] {
  DecodeTables tables{};
  for (size_t part = 0; part < 3; ++part) {
    for (size_t lane = 0; lane < 16; ++lane) {
      const size_t high = 3 * lane, low = 3 * lane + 1, at = 16 * part + lane;
      tables.high[at] = high / 16 == part ? static_cast<uint8_t>(high % 16) : 0x80;
      tables.low[at] = low / 16 == part ? static_cast<uint8_t>(low % 16) : 0x80;
      tables.spaces[at] = at % 3 == 2 ? 0xFF : 0;
    }
  }
  return tables;
}();

__attribute__((target("ssse3"))) __m128i Part(const std::array<uint8_t, 48>& table, int part) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data() + 16 * part));
}

// A byte is at most `most` after taking `least` from it (as unsigned bytes).
__attribute__((target("ssse3"))) __m128i InRange(__m128i bytes, char least, char most,
                                                 __m128i& offset) {
  offset = _mm_sub_epi8(bytes, _mm_set1_epi8(least));
  return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(most)), offset);
}

}  // namespace

__attribute__((target("ssse3"))) size_t DecodeFieldsSsse3(const uint8_t* text, size_t count,
                                                          uint8_t* values) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i high = _mm_setzero_si128(), low = _mm_setzero_si128();
    uint64_t good = 0;
    for (int part = 0; part < 3; ++part) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 3 * i + 16 * part));
      __m128i digit_value, letter_value;
      const __m128i digit = InRange(bytes, '0', 9, digit_value);
      // Either case: 'A' to 'F' and 'a' to 'f' alike once bit 0x20 is set.
      const __m128i letter =
          InRange(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 5, letter_value);
      const __m128i value =
          _mm_or_si128(_mm_and_si128(digit, digit_value),
                       _mm_and_si128(letter, _mm_add_epi8(letter_value, _mm_set1_epi8(10))));
      const __m128i spaces = Part(kDecodeTables.spaces, part);
      const __m128i fits =
          _mm_or_si128(_mm_and_si128(spaces, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))),
                       _mm_andnot_si128(spaces, _mm_or_si128(digit, letter)));
      good |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(fits))} << (16 * part);
      high = _mm_or_si128(high, _mm_shuffle_epi8(value, Part(kDecodeTables.high, part)));
      low = _mm_or_si128(low, _mm_shuffle_epi8(value, Part(kDecodeTables.low, part)));
    }
    // Digits are at most 15, so no bit crosses into the next byte.
    const __m128i bytes = _mm_or_si128(_mm_slli_epi16(high, 4), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), bytes);
    if (good != (uint64_t{1} << 48) - 1) return i + static_cast<size_t>(std::countr_one(good)) / 3;
  }
  return i + DecodeFieldsPortable(text + 3 * i, count - i, values + i);
}

#endif

size_t DecodeFields(const uint8_t* text, size_t count, uint8_t* values) {
#if WELT_SSSE3_FIELDS && !WELT_PORTABLE_FIELDS
  if (HasSsse3()) return DecodeFieldsSsse3(text, count, values);
#endif
  return DecodeFieldsPortable(text, count, values);
}

// Formatting many byte fields at a time, the work that a dump of a large
// block matrix, and the check of one, spend their time on.
#include "common/byte_fields.h"

#include <bit>
#include <cstring>

#if WELT_SSSE3_FIELDS
#include <immintrin.h>
#endif

namespace {

// The three bytes of each field in memory order, to pack eight fields into
// three 8-byte stores.
struct FieldBits {
  std::array<uint64_t, 256> bits;
  constexpr FieldBits() : bits{} {
    for (size_t i = 0; i < 256; ++i) {
      const auto& text = kByteFields.text[i];
      bits[i] = static_cast<uint64_t>(text[0]) | static_cast<uint64_t>(text[1]) << 8 |
                static_cast<uint64_t>(text[2]) << 16;
    }
  }
};
constexpr FieldBits kFieldBits;

}  // namespace

void FormatByteFieldsPortable(std::span<const uint8_t> bytes, char* out) {
  static_assert(std::endian::native == std::endian::little, "fields are packed little-endian");
  const auto& f = kFieldBits.bits;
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

#if WELT_SSSE3_FIELDS

namespace {

// Sixteen bytes give 48 bytes of fields, three vectors. Output byte p is the
// high digit (p % 3 == 0), the low digit (1) or the space (2) of byte p / 3.
// The digits come as pairs, high then low, bytes 0 to 7 in the first pair
// vector and 8 to 15 in the second; each output vector picks from both and
// fills in its spaces. 0x80 picks nothing.
struct Shuffles {
  std::array<uint8_t, 48> from_first, from_second, spaces;
  constexpr Shuffles() : from_first{}, from_second{}, spaces{} {
    for (size_t p = 0; p < 48; ++p) {
      const size_t pair_byte = 2 * (p / 3) + p % 3;
      const bool space = p % 3 == 2;
      from_first[p] = !space && pair_byte < 16 ? static_cast<uint8_t>(pair_byte) : 0x80;
      from_second[p] = !space && pair_byte >= 16 ? static_cast<uint8_t>(pair_byte - 16) : 0x80;
      spaces[p] = space ? ' ' : 0;
    }
  }
};
constexpr Shuffles kShuffles;

__attribute__((target("ssse3"))) __m128i Load(const std::array<uint8_t, 48>& table, int part) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data() + 16 * part));
}

// The tables in registers, loaded once for a stretch of bytes.
struct FieldVectors {
  __m128i digits, nibble, first[3], second[3], spaces[3];
};

__attribute__((target("ssse3"))) FieldVectors LoadFieldVectors() {
  return {
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHexDigits)),
      _mm_set1_epi8(0x0F),
      {Load(kShuffles.from_first, 0), Load(kShuffles.from_first, 1), Load(kShuffles.from_first, 2)},
      {Load(kShuffles.from_second, 0), Load(kShuffles.from_second, 1),
       Load(kShuffles.from_second, 2)},
      {Load(kShuffles.spaces, 0), Load(kShuffles.spaces, 1), Load(kShuffles.spaces, 2)}};
}

// The 48 bytes of fields of the 16 bytes at `bytes`.
__attribute__((target("ssse3"))) void SixteenFields(const FieldVectors& v, const uint8_t* bytes,
                                                    __m128i fields[3]) {
  const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i high = _mm_shuffle_epi8(v.digits, _mm_and_si128(_mm_srli_epi16(in, 4), v.nibble));
  const __m128i low = _mm_shuffle_epi8(v.digits, _mm_and_si128(in, v.nibble));
  const __m128i pairs[2] = {_mm_unpacklo_epi8(high, low), _mm_unpackhi_epi8(high, low)};
  for (int part = 0; part < 3; ++part) {
    fields[part] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(pairs[0], v.first[part]),
                                             _mm_shuffle_epi8(pairs[1], v.second[part])),
                                v.spaces[part]);
  }
}

}  // namespace

bool HasSsse3() { return __builtin_cpu_supports("ssse3"); }

__attribute__((target("ssse3"))) void FormatByteFieldsSsse3(std::span<const uint8_t> bytes,
                                                            char* out) {
  const FieldVectors v = LoadFieldVectors();
  size_t i = 0;
  for (; i + 16 <= bytes.size(); i += 16, out += 48) {
    __m128i fields[3];
    SixteenFields(v, bytes.data() + i, fields);
    for (int part = 0; part < 3; ++part) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * part), fields[part]);
    }
  }
  FormatByteFieldsPortable(bytes.subspan(i), out);
}

__attribute__((target("ssse3"))) size_t MatchingFieldsSsse3(std::span<const uint8_t> bytes,
                                                            const char* text) {
  const FieldVectors v = LoadFieldVectors();
  size_t i = 0;
  for (; i + 16 <= bytes.size(); i += 16, text += 48) {
    __m128i fields[3];
    SixteenFields(v, bytes.data() + i, fields);
    __m128i equal[3];
    for (int part = 0; part < 3; ++part) {
      const __m128i given = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * part));
      equal[part] = _mm_cmpeq_epi8(fields[part], given);
    }
    const __m128i all = _mm_and_si128(_mm_and_si128(equal[0], equal[1]), equal[2]);
    if (_mm_movemask_epi8(all) == 0xFFFF) continue;
    // The first byte that differs, and the field it belongs to.
    uint64_t same = 0;
    for (int part = 0; part < 3; ++part) {
      same |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(equal[part]))} << (16 * part);
    }
    return i + static_cast<size_t>(std::countr_one(same)) / 3;
  }
  return i + MatchingFieldsPortable(bytes.subspan(i), text);
}

#endif

size_t MatchingFieldsPortable(std::span<const uint8_t> bytes, const char* text) {
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    char fields[24];
    FormatByteFieldsPortable(bytes.subspan(i, 8), fields);
    if (std::memcmp(fields, text + 3 * i, sizeof fields) != 0) break;
  }
  for (; i < bytes.size(); ++i) {
    if (std::memcmp(kByteFields.text[bytes[i]].data(), text + 3 * i, 3) != 0) return i;
  }
  return i;
}

void FormatByteFields(std::span<const uint8_t> bytes, char* out) {
#if WELT_SSSE3_FIELDS
  // A look at a word the start-up filled in; no guarded static, which would
  // bring in the C++ runtime for one flag.
  if (HasSsse3()) return FormatByteFieldsSsse3(bytes, out);
#endif
  FormatByteFieldsPortable(bytes, out);
}

size_t MatchingFields(std::span<const uint8_t> bytes, const char* text) {
#if WELT_SSSE3_FIELDS
  if (HasSsse3()) return MatchingFieldsSsse3(bytes, text);
#endif
  return MatchingFieldsPortable(bytes, text);
}

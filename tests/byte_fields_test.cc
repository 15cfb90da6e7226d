// Every way of formatting byte fields gives the same bytes, for every byte
// value, length and alignment; every way of comparing text with them finds
// the same first difference.
#include "common/byte_fields.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Format = void (*)(std::span<const uint8_t>, char*);

std::string Expected(std::span<const uint8_t> bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    char field[4];
    std::snprintf(field, sizeof field, "%02X ", byte);
    text += field;
  }
  return text;
}

TEST(ByteFields, EveryWayGivesTheSameFields) {
  std::vector<std::pair<const char*, Format>> ways = {{"chosen", FormatByteFields},
                                                      {"portable", FormatByteFieldsPortable}};
#if WELT_SSSE3_FIELDS
  if (HasSsse3()) ways.emplace_back("ssse3", FormatByteFieldsSsse3);
#endif
  std::vector<uint8_t> bytes(600);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 256);
  for (const auto& [name, format] : ways) {
    for (size_t start = 0; start < 17; ++start) {
      for (const size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 48u, 583u}) {
        SCOPED_TRACE(testing::Message() << name << " from " << start << ", " << length);
        const std::span<const uint8_t> in(bytes.data() + start, length);
        // One byte past the fields must stay as it was.
        std::string out(3 * length + 1, '#');
        format(in, out.data());
        EXPECT_EQ(out, Expected(in) + "#");
      }
    }
  }
}

using Match = size_t (*)(std::span<const uint8_t>, const char*);

// Each way finds the first field that differs from the dump's, wherever it
// stands and whatever makes it differ; a field in lower case differs.
TEST(ByteFields, EveryWayFindsTheSameFirstDifference) {
  std::vector<std::pair<const char*, Match>> ways = {{"chosen", MatchingFields},
                                                     {"portable", MatchingFieldsPortable}};
#if WELT_SSSE3_FIELDS
  if (HasSsse3()) ways.emplace_back("ssse3", MatchingFieldsSsse3);
#endif
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 171 + 0xAB);
  const std::string fields = Expected(bytes);
  for (const auto& [name, match] : ways) {
    for (const size_t length : {0u, 1u, 15u, 16u, 17u, 48u, 100u}) {
      const std::span<const uint8_t> in(bytes.data(), length);
      EXPECT_EQ(match(in, fields.data()), length) << name;
      for (size_t at = 0; at < 3 * length; ++at) {
        for (const char other : {'#', ' ', static_cast<char>(std::tolower(fields[at]))}) {
          if (other == fields[at]) continue;
          SCOPED_TRACE(testing::Message()
                       << name << ", " << length << " fields, byte " << at << " made " << other);
          std::string text = fields;
          text[at] = other;
          EXPECT_EQ(match(in, text.data()), at / 3);
        }
      }
    }
  }
}

}  // namespace

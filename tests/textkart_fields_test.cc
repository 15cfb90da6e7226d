// Every way of decoding byte fields gives the same bytes and stops at the
// same field: every byte value in either case, a fault of every kind at
// every place of a vector's fields and of the plain tail after them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "textkart/field_text.h"

namespace {

using Decode = size_t (*)(const uint8_t*, size_t, uint8_t*);

std::vector<std::pair<const char*, Decode>> Ways() {
  std::vector<std::pair<const char*, Decode>> ways = {{"chosen", DecodeFields},
                                                      {"portable", DecodeFieldsPortable}};
#if WELT_SSSE3_FIELDS
  if (HasSsse3()) ways.emplace_back("ssse3", DecodeFieldsSsse3);
#endif
  return ways;
}

// The fields of `bytes`, the digits of every other one in lower case.
std::string FieldsOf(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char field[4];
    std::snprintf(field, sizeof field, i % 2 == 0 ? "%02X " : "%02x ", bytes[i]);
    text += field;
  }
  return text;
}

TEST(FieldText, EveryWayDecodesEveryByteInEitherCase) {
  std::vector<uint8_t> bytes(2 * 256 + 7);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 167 + i / 256);
  const std::string text = FieldsOf(bytes);
  for (const auto& [name, decode] : Ways()) {
    for (const size_t count :
         {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{33}, bytes.size()}) {
      SCOPED_TRACE(testing::Message() << name << ", " << count << " fields");
      std::vector<uint8_t> values(count + 1, 0xEE);
      EXPECT_EQ(decode(reinterpret_cast<const uint8_t*>(text.data()), count, values.data()), count);
      EXPECT_TRUE(std::equal(values.begin(), values.begin() + static_cast<ptrdiff_t>(count),
                             bytes.begin()));
      EXPECT_EQ(values[count], 0xEE);  // nothing past the room given
    }
  }
}

TEST(FieldText, EveryWayStopsAtTheFirstFaultyField) {
  // 40 fields: two vectors' worth and a plain tail.
  std::vector<uint8_t> bytes(40);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 29 + 3);
  const std::string good = FieldsOf(bytes);
  // Bytes next to the digits and letters, those that differ from one by the
  // case bit or the top bit, and the wrong separators.
  const std::string not_digits = std::string("/:@G`g ") + "\xB1\xC1\xE1\xE6" + std::string(1, '\0');
  const std::string not_spaces = std::string("0A\t\xA0") + std::string(1, '\0');
  for (const auto& [name, decode] : Ways()) {
    for (size_t at = 0; at < good.size(); ++at) {
      for (const char bad : at % 3 == 2 ? not_spaces : not_digits) {
        SCOPED_TRACE(testing::Message() << name << ", byte " << at << " = "
                                        << static_cast<int>(static_cast<uint8_t>(bad)));
        std::string text = good;
        text[at] = bad;
        std::vector<uint8_t> values(bytes.size());
        const size_t decoded =
            decode(reinterpret_cast<const uint8_t*>(text.data()), bytes.size(), values.data());
        ASSERT_EQ(decoded, at / 3);
        EXPECT_TRUE(std::equal(values.begin(), values.begin() + static_cast<ptrdiff_t>(decoded),
                               bytes.begin()));
      }
    }
  }
}

}  // namespace

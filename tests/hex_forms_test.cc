/*
 * Checks tables of values against the fixed-width, upper-case hex text that HexByte (two digits)
 * and HexOffset (six digits) give.
 */
#include "common/hex_forms.h"

#include <gtest/gtest.h>

TEST(HexForms, HexByteHighDigitFirst) {
  const struct {
    uint8_t value;
    std::string_view text;
  } kCases[] = {{0, "00"}, {10, "0A"}, {0x7F, "7F"}, {0xA0, "A0"}, {255, "FF"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(AsView(HexByte(c.value)), c.text);
  }
}

// Higher bits drop out without an error: 5000 * 5000 + 16 is 0x17D7850 and shows as 7D7850, and -1
// shows as FFFFFF.
TEST(HexForms, HexOffsetShowsLow24Bits) {
  const struct {
    int64_t value;
    std::string_view text;
  } kCases[] = {{0, "000000"},
                {2352, "000930"},
                {int64_t{1} << 24, "000000"},
                {-1, "FFFFFF"},
                {-32768, "FF8000"},
                {5000 * 5000 + 16, "7D7850"},
                {0xABCDEF, "ABCDEF"},
                {int64_t{3} << 32 | 0x123456, "123456"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(AsView(HexOffset(c.value)), c.text);
  }
}

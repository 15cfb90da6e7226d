// Reading the anchor list: numbers, line ends and the end mark.
#include "anker/anchor_list.h"

#include <cstdint>
#include <span>

#include "common/checks.h"

namespace {

// The list ends at its first end mark, as at the end of the file.
constexpr int kEndMark = 0x1A;
// Only the first bytes of a token count; the rest is skipped unseen.
constexpr size_t kTokenBytesHeld = 32;

bool IsGap(int byte) { return byte >= 0 && byte <= 0x20 && byte != kEndMark; }
bool IsTokenByte(int byte) { return byte > 0x20; }

int HexDigitValue(uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -1;
}

// A sign, then decimal digits or "$" and hexadecimal digits. False when the
// token has another form or its body does not fit in 32 bits.
bool ParseNumber(std::span<const uint8_t> token, int32_t& value) {
  size_t next = 0;
  const bool negative = token[0] == '-';
  if (negative || token[0] == '+') ++next;
  uint64_t magnitude = 0;
  if (next < token.size() && token[next] == '$') {
    if (++next == token.size()) return false;
    for (; next < token.size(); ++next) {
      const int digit = HexDigitValue(token[next]);
      // A set bit shifted out of 32 bits; leading zeros shift out nothing.
      if (digit < 0 || magnitude >> 28 != 0) return false;
      magnitude = magnitude << 4 | static_cast<uint64_t>(digit);
    }
  } else {
    if (next == token.size()) return false;
    for (; next < token.size(); ++next) {
      const uint8_t byte = token[next];
      if (byte < '0' || byte > '9') return false;
      magnitude = magnitude * 10 + static_cast<uint64_t>(byte - '0');
      if (magnitude > uint64_t{INT32_MAX}) return false;
    }
  }
  // A hexadecimal body is a two's-complement pattern, and "-" negates in
  // 32 bits: $FFFFFFFF is -1, -$FFFFFFFF is 1.
  const auto bits = static_cast<uint32_t>(magnitude);
  value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

}  // namespace

int32_t ReadNumber(TextReader& list) {
  if (list.error != 0) return 0;
  int byte = PeekText(list);
  while (IsGap(byte)) {
    SkipText(list);
    byte = PeekText(list);
  }
  std::array<uint8_t, kTokenBytesHeld> held{};
  size_t size = 0;
  while (IsTokenByte(byte)) {
    if (size < held.size()) held[size++] = static_cast<uint8_t>(byte);
    SkipText(list);
    byte = PeekText(list);
  }
  // The end of the list; an end mark stays unread, so every later number
  // ends there too.
  if (size == 0) return 0;
  int32_t value = 0;
  if (!ParseNumber({held.data(), size}, value)) {
    // A failed read that cut the token short stays the failure reported.
    if (list.error == 0) list.error = 106;
    return 0;
  }
  return value;
}

// A carriage return, a carriage return and line feed, or a line feed alone
// ends a line, so lists written on any system read as written.
void SkipLine(TextReader& list) {
  if (list.error != 0) return;
  for (;;) {
    const int byte = PeekText(list);
    if (byte == kEndOfText || byte == kEndMark) return;
    SkipText(list);
    if (byte == '\n') return;
    if (byte == '\r') {
      if (PeekText(list) == '\n') SkipText(list);
      return;
    }
  }
}

void ReadAnchorList(TextReader& list, AnchorTable& table) {
  OpenTextReader(list, kAnchorListName);
  CheckIo(list.error, CheckSite::kOpenAnchorList);
  const int32_t count = ReadNumber(list);
  CheckRange(count, INT16_MIN, INT16_MAX, CheckSite::kAnchorCount);
  table.count = static_cast<int16_t>(count);
  SkipLine(list);
  CheckIo(list.error, CheckSite::kAnchorCountLine);
  for (int32_t i = 1; i <= table.count; ++i) {
    const int32_t first = ReadNumber(list);
    CheckRange(first, INT16_MIN, INT16_MAX, CheckSite::kAnchorColumn);
    // A 17th anchor stops the run here, once its first number is consumed,
    // whatever that number was.
    CheckRange(i, 1, AnchorTable::kCapacity, CheckSite::kAnchorFitsTable);
    const auto entry = static_cast<size_t>(i - 1);
    table.column_number[entry] = static_cast<int16_t>(first);
    const int32_t row = ReadNumber(list);
    CheckRange(row, INT16_MIN, INT16_MAX, CheckSite::kAnchorRow);
    table.row[entry] = static_cast<int16_t>(row);
    SkipLine(list);
    CheckIo(list.error, CheckSite::kAnchorLine);
    // Counted from 1, in 16 bits that wrap: a first number of 32767 gives
    // -32768, and nothing stops it.
    table.column_number[entry] =
        static_cast<int16_t>(static_cast<uint16_t>(table.column_number[entry] + 1));
  }
  CloseTextReader(list);
}

// Buffered text out, to a file or to standard output.
#include "kartgrid/text_output.h"

#include <span>

#include "common/hex_forms.h"

// Sends buffered text to a file or to standard output and keeps the first failure; the buffer is
// emptied even then, so callers can go on putting text, which is dropped.
void FlushText(TextOutput& out) {
  if (out.used == 0) return;
  if (out.error == 0) {
    const std::string_view text{out.buffer.data(), out.used};
    if (out.file == kNoFile) {
      out.error = g_platform.stdout_write(text);
    } else {
      out.error =
          g_platform.write(out.file, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }
    if (out.error != 0) out.failure = g_platform.last_failure();
  }
  out.used = 0;
}

void PutDecimal(TextOutput& out, int64_t value) {
  std::array<char, 24> digits;
  // Digits are laid from the end backwards, since the lowest comes first: 120 yields 0, 2, 1.
  size_t at = digits.size();
  const bool negative = value < 0;
  // Unsigned subtraction gives the lowest int64_t its magnitude, 9223372036854775808, where a
  // signed negation would overflow.
  uint64_t rest = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[--at] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (negative) digits[--at] = '-';
  Put(out, {digits.data() + at, digits.size() - at});
}

void PutHexByte(TextOutput& out, uint8_t value) { Put(out, AsView(HexByte(value))); }

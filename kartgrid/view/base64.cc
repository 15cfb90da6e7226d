// Base64 in the standard alphabet, with padding, and no line breaks: a page
// reads it back with the browser's own decoder.
#include "kartgrid/view/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Four characters for the three bytes from `in` on.
void EncodeGroup(const uint8_t* in, char* out) {
  // The first byte takes the highest bits, so the characters come out in reading order. The bytes
  // 4D 61 6E make 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
  const uint32_t bits = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
  out[0] = kAlphabet[(bits >> 18) & 0x3F];
  out[1] = kAlphabet[(bits >> 12) & 0x3F];
  out[2] = kAlphabet[(bits >> 6) & 0x3F];
  out[3] = kAlphabet[bits & 0x3F];
}

void WriteText(PictureOutput& output, const char* text, size_t size) {
  WritePicture(output, {reinterpret_cast<const uint8_t*>(text), size});
}

}  // namespace

void WriteBase64(Base64Output& base64, std::span<const uint8_t> bytes) {
  // Completes a group that an earlier call left open. With nothing pending the loop is skipped,
  // and whole groups are encoded straight from the input.
  while (base64.pending_size > 0 && base64.pending_size < 3 && !bytes.empty()) {
    base64.pending[base64.pending_size++] = bytes[0];
    bytes = bytes.subspan(1);
  }
  if (base64.pending_size == 3) {
    char group[4];
    EncodeGroup(base64.pending.data(), group);
    WriteText(*base64.output, group, sizeof group);
    base64.pending_size = 0;
  }
  // The size is a multiple of 4, so `used` meets it exactly and no group runs over the end.
  std::array<char, 4096> text;
  size_t used = 0;
  while (bytes.size() >= 3) {
    EncodeGroup(bytes.data(), text.data() + used);
    used += 4;
    bytes = bytes.subspan(3);
    if (used == text.size()) {
      WriteText(*base64.output, text.data(), used);
      used = 0;
    }
  }
  WriteText(*base64.output, text.data(), used);
  // At most two bytes are left, and if there are any, pending was emptied above, so they fit.
  for (const uint8_t byte : bytes) base64.pending[base64.pending_size++] = byte;
}

void FinishBase64(Base64Output& base64) {
  if (base64.pending_size == 0) return;
  // Zeros stand in for the missing bytes: a lone 4D gives "TQ==".
  std::array<uint8_t, 3> last{};
  for (size_t i = 0; i < base64.pending_size; ++i) last[i] = base64.pending[i];
  char group[4];
  EncodeGroup(last.data(), group);
  if (base64.pending_size == 1) group[2] = '=';
  group[3] = '=';
  WriteText(*base64.output, group, sizeof group);
  // A second call then writes nothing.
  base64.pending_size = 0;
}

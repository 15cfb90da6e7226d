// HTML text from bytes of any kind.
#include "kartgrid/view/html_text.h"

#include <cstdint>

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
size_t SequenceLength(std::string_view text) {
  // The text must not be empty; WriteHtmlText's loop sees to that.
  const auto lead = static_cast<uint8_t>(text[0]);
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the bounds of the second byte
  // C0 and C1 are left out as leads because they could only begin overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed.
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    // The narrowed bounds hold for the second byte alone: E0 80 80 fails here, since 80 is below
    // A0.
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

}  // namespace

void WriteRaw(PictureOutput& output, std::string_view text) {
  WritePicture(output, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void WriteHtmlText(PictureOutput& output, std::string_view text) {
  while (!text.empty()) {
    const char c = text[0];
    const auto byte = static_cast<uint8_t>(c);
    // A malformed sequence gives up just its first byte, and reading resumes at the next one. E2
    // 82 41 becomes two replacement characters and then "A", so the letter after the damage is
    // kept.
    size_t taken = 1;
    if (c == '&') {
      WriteRaw(output, "&amp;");
    } else if (c == '<') {
      WriteRaw(output, "&lt;");
    } else if (c == '>') {
      WriteRaw(output, "&gt;");
    } else if (c == '"') {
      WriteRaw(output, "&quot;");
    } else if (c == '\'') {
      WriteRaw(output, "&#39;");
    } else if (byte < 0x20 || byte == 0x7F) {
      // Tab and line breaks are replaced here too, like the other control bytes.
      WriteRaw(output, "&#xFFFD;");
    } else if (byte < 0x80) {
      WriteRaw(output, {&c, 1});
    } else if (const size_t length = SequenceLength(text); length > 0) {
      WriteRaw(output, text.substr(0, length));
      taken = length;
    } else {
      WriteRaw(output, "&#xFFFD;");
    }
    text.remove_prefix(taken);
  }
}

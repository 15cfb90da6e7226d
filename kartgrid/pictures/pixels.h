// What a pixel says about its byte: the views' colours, and each picture
// form's samples turned into bytes, exactly, or refused with the reason.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/message_text.h"

struct Rgb {
  uint8_t r, g, b;
};

// The anchors view: a byte without the anchor mark as the gray of its value,
// a byte with it in red, lighter as the byte's other bits grow, so that each
// byte has a colour of its own and a gray never stands for a marked byte
// other than as its value.
constexpr Rgb AnchorsViewColour(uint8_t byte) {
  if ((byte & 0x40) == 0) return {byte, byte, byte};
  const auto rest = static_cast<uint8_t>(((byte & 0x80) >> 1) | (byte & 0x3F));
  return {255, rest, rest};
}

// The byte a colour stands for: a gray its value, a colour of the anchors
// view its byte; -1 for any other colour.
constexpr int ByteOfColour(uint8_t r, uint8_t g, uint8_t b) {
  if (r == g && g == b) return r;
  if (r == 255 && g == b && g < 0x80) return 0x40 | ((g & 0x40) << 1) | (g & 0x3F);
  return -1;
}

// How a picture holds its pixels, as its reader hands them on: one sample
// per byte below 8 bits, 16-bit samples high byte first.
struct PixelFormat {
  enum class Form : uint8_t { kGray, kGrayAlpha, kPalette, kRgb, kRgba } form = Form::kGray;
  int bit_depth = 8;
  // A palette: the byte of each entry; kNotOurs and kTransparent refuse it.
  static constexpr int16_t kNotOurs = -1;
  static constexpr int16_t kTransparent = -2;
  std::array<int16_t, 256> entry_byte{};
  std::array<Rgb, 256> entry_colour{};
  std::array<uint8_t, 256> entry_alpha{};
  int palette_size = 0;
  // The one sample value (gray, or red, green and blue) that is transparent.
  bool has_transparent_value = false;
  std::array<uint16_t, 3> transparent_value{};
};

int Channels(const PixelFormat& format);
// Bytes of one row of `pixels` pixels in this form.
size_t RawRowBytes(const PixelFormat& format, size_t pixels);

// A pixel refused, with what it holds.
struct PixelFault {
  enum class Kind : uint8_t { kColour, kTransparent, kNot8Bit, kPaletteIndex } kind;
  size_t index = 0;  // the pixel's place in the row handed over
  std::array<uint16_t, 4> samples{};
  int sample_count = 0;
};

// Turns `bytes.size()` pixels of `raw` into their bytes; false at the first
// pixel refused, described in `fault`.
bool BytesOfPixels(const PixelFormat& format, std::span<const uint8_t> raw,
                   std::span<uint8_t> bytes, PixelFault& fault);

// "colour #12AB34 is neither a gray nor a colour of the anchors view" and
// the like, for a fault whose pixel the caller has named.
void DescribeFault(ShortText& text, const PixelFormat& format, const PixelFault& fault);

// Each picture form's pixels, turned into bytes exactly.
#include "kartgrid/pictures/pixels.h"

#include <cstring>

#include "common/hex_forms.h"

namespace {

// `index` counts samples along the row, not pixels or bytes, so callers multiply the pixel's place
// by the channels first. At 16 bits, index 3 reads raw[6] and raw[7]: 0x12 and 0x34 give 0x1234.
uint16_t Sample(const PixelFormat& format, std::span<const uint8_t> raw, size_t index) {
  if (format.bit_depth == 16)
    return static_cast<uint16_t>(raw[2 * index] << 8 | raw[2 * index + 1]);
  return raw[index];
}

// The value of full opacity and of the brightest sample at this depth: 15 for 4 bits, 65535 for
// 16, which still fits the return type.
uint16_t MaxSample(const PixelFormat& format) {
  return static_cast<uint16_t>((1u << format.bit_depth) - 1);
}

// A sample as 8 bits, as the PNG standard scales it: 1, 2 and 4 bits up,
// 16 bits only where it is an 8-bit value times 257.
bool EightBits(const PixelFormat& format, uint16_t sample, uint8_t& value) {
  switch (format.bit_depth) {
    case 16:
      // 257 is 0x101, so a multiple of it has two equal bytes: 0x1212 (4626) gives 0x12, while
      // 0x1234 (4660) leaves 34 over and is refused, `value` left unset.
      if (sample % 257 != 0) return false;
      value = static_cast<uint8_t>(sample / 257);
      return true;
    case 8:
      value = static_cast<uint8_t>(sample);
      return true;
    default:
      // The division comes out even, since 255 is a multiple of 1, 3 and 15: a 4-bit 9 becomes 9 *
      // 255 / 15 = 153.
      value = static_cast<uint8_t>(sample * 255 / MaxSample(format));
      return true;
  }
}

// Always answers false, so that a caller can fill in the fault and refuse the row in one return.
// The samples are copied, as the span points at the caller's locals; it may hold at most four.
bool Fault(PixelFault& fault, PixelFault::Kind kind, size_t index,
           std::span<const uint16_t> samples) {
  fault.kind = kind;
  fault.index = index;
  fault.sample_count = static_cast<int>(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) fault.samples[i] = samples[i];
  return false;
}

bool GrayPixels(const PixelFormat& format, std::span<const uint8_t> raw, std::span<uint8_t> bytes,
                PixelFault& fault) {
  const bool alpha = format.form == PixelFormat::Form::kGrayAlpha;
  // Plain 8-bit gray is already its own byte and has nothing to refuse, so the row is copied
  // whole; `raw` must hold at least as many bytes as `bytes`.
  if (format.bit_depth == 8 && !alpha && !format.has_transparent_value) {
    std::memcpy(bytes.data(), raw.data(), bytes.size());
    return true;
  }
  const size_t channels = alpha ? 2 : 1;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint16_t gray = Sample(format, raw, i * channels);
    const uint16_t samples[2] = {gray, alpha ? Sample(format, raw, i * channels + 1) : uint16_t{0}};
    if (alpha && samples[1] != MaxSample(format)) {
      return Fault(fault, PixelFault::Kind::kTransparent, i, samples);
    }
    // Compared at the file's own depth, before any scaling. Only the gray sample is handed over:
    // DescribeFault takes a count of 1 as the marked colour and a count of 2 as an alpha.
    if (format.has_transparent_value && gray == format.transparent_value[0]) {
      return Fault(fault, PixelFault::Kind::kTransparent, i, {samples, 1});
    }
    if (!EightBits(format, gray, bytes[i])) {
      return Fault(fault, PixelFault::Kind::kNot8Bit, i, {samples, channels});
    }
  }
  return true;
}

bool PalettePixels(const PixelFormat& format, std::span<const uint8_t> raw,
                   std::span<uint8_t> bytes, PixelFault& fault) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t index = raw[i];
    // The lookup stays in the table before the palette's size is checked, since an 8-bit index is
    // at most 255 and the table has 256 entries.
    const int16_t byte = format.entry_byte[index];
    if (byte >= 0 && index < format.palette_size) {
      bytes[i] = static_cast<uint8_t>(byte);
      continue;
    }
    const uint16_t samples[1] = {index};
    // Asked first, since an entry past the palette also holds a negative mark and would otherwise
    // be reported as a wrong colour.
    if (index >= format.palette_size)
      return Fault(fault, PixelFault::Kind::kPaletteIndex, i, samples);
    return Fault(fault,
                 byte == PixelFormat::kTransparent ? PixelFault::Kind::kTransparent
                                                   : PixelFault::Kind::kColour,
                 i, samples);
  }
  return true;
}

bool ColourPixels(const PixelFormat& format, std::span<const uint8_t> raw, std::span<uint8_t> bytes,
                  PixelFault& fault) {
  const bool alpha = format.form == PixelFormat::Form::kRgba;
  const size_t channels = alpha ? 4 : 3;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint16_t samples[4] = {};
    // All channels are gathered before the first check, so that a fault carries the whole pixel.
    for (size_t c = 0; c < channels; ++c) samples[c] = Sample(format, raw, i * channels + c);
    const std::span<const uint16_t> shown{samples, channels};
    if (alpha && samples[3] != MaxSample(format)) {
      return Fault(fault, PixelFault::Kind::kTransparent, i, shown);
    }
    // Only a match in all three channels is transparent; a pixel that shares just one or two of
    // them goes on.
    if (format.has_transparent_value && samples[0] == format.transparent_value[0] &&
        samples[1] == format.transparent_value[1] && samples[2] == format.transparent_value[2]) {
      return Fault(fault, PixelFault::Kind::kTransparent, i, shown);
    }
    uint8_t rgb[3];
    // Alpha is left out: it has been found at its maximum by now, and the byte depends on the
    // three colours alone.
    for (size_t c = 0; c < 3; ++c) {
      if (!EightBits(format, samples[c], rgb[c])) {
        return Fault(fault, PixelFault::Kind::kNot8Bit, i, shown);
      }
    }
    // Kept as an int so that -1 shows before narrowing. Red 255 with green and blue 0x41 gives
    // 0x40 | 0x80 | 0x01 = 0xC1.
    const int byte = ByteOfColour(rgb[0], rgb[1], rgb[2]);
    if (byte < 0) return Fault(fault, PixelFault::Kind::kColour, i, shown);
    bytes[i] = static_cast<uint8_t>(byte);
  }
  return true;
}

void AddHexSample(ShortText& text, uint16_t sample, int bit_depth) {
  const HexWordText digits = HexWord(sample);
  std::string_view shown = AsView(digits);
  // Below 16 bits only the word's last digits are wanted, two for each channel, as in #12AB34.
  if (bit_depth != 16) shown.remove_prefix(2);
  Add(text, shown);
}

void AddColour(ShortText& text, Rgb colour) {
  Add(text, "#");
  AddHexSample(text, colour.r, 8);
  AddHexSample(text, colour.g, 8);
  AddHexSample(text, colour.b, 8);
}

}  // namespace

int Channels(const PixelFormat& format) {
  switch (format.form) {
    case PixelFormat::Form::kGray:
    case PixelFormat::Form::kPalette:
      return 1;
    case PixelFormat::Form::kGrayAlpha:
      return 2;
    case PixelFormat::Form::kRgb:
      return 3;
    case PixelFormat::Form::kRgba:
      return 4;
  }
  // Reached only by a value that is none of the forms above.
  return 1;
}

// Depths below 8 count a full byte per sample, since the reader has spread them. 100 RGB pixels
// take 300 bytes at 8 bits and 600 at 16.
size_t RawRowBytes(const PixelFormat& format, size_t pixels) {
  return pixels * static_cast<size_t>(Channels(format)) * (format.bit_depth == 16 ? 2 : 1);
}

// The length of `bytes` sets how many pixels are read, so `raw` must hold RawRowBytes of that
// many. After a refusal, the bytes before the faulty pixel have already been written.
bool BytesOfPixels(const PixelFormat& format, std::span<const uint8_t> raw,
                   std::span<uint8_t> bytes, PixelFault& fault) {
  switch (format.form) {
    case PixelFormat::Form::kGray:
    case PixelFormat::Form::kGrayAlpha:
      return GrayPixels(format, raw, bytes, fault);
    case PixelFormat::Form::kPalette:
      return PalettePixels(format, raw, bytes, fault);
    case PixelFormat::Form::kRgb:
    case PixelFormat::Form::kRgba:
      return ColourPixels(format, raw, bytes, fault);
  }
  return false;
}

// Adds to `text` without clearing it, so the caller's words about the place stay in front.
// `format` must be the one the fault was found with, as the palette entry and the sample depth are
// looked up in it again.
void DescribeFault(ShortText& text, const PixelFormat& format, const PixelFault& fault) {
  const bool palette = format.form == PixelFormat::Form::kPalette;
  const bool gray =
      format.form == PixelFormat::Form::kGray || format.form == PixelFormat::Form::kGrayAlpha;
  // The palette index for a palette, else the gray or red sample.
  const uint16_t first = fault.samples[0];
  switch (fault.kind) {
    case PixelFault::Kind::kPaletteIndex:
      Add(text, "palette index ");
      AddDecimal(text, first);
      Add(text, ", but the palette has ");
      AddDecimal(text, format.palette_size);
      Add(text, " colours");
      return;
    case PixelFault::Kind::kTransparent:
      Add(text, "transparent");
      if (palette) {
        Add(text, " (palette entry ");
        AddDecimal(text, first);
        Add(text, ", alpha ");
        AddDecimal(text, format.entry_alpha[first]);
        Add(text, ")");
      } else if (fault.sample_count == 2 || fault.sample_count == 4) {
        Add(text, " (alpha ");
        // Alpha is the last sample of its pixel: the second of two, or the fourth of four. Counts
        // of 1 and 3 have no alpha, so there the marked colour was met.
        AddDecimal(text, fault.samples[static_cast<size_t>(fault.sample_count - 1)]);
        Add(text, " of ");
        AddDecimal(text, MaxSample(format));
        Add(text, ")");
      } else {
        Add(text, " (the colour the picture marks as transparent)");
      }
      Add(text, ": flatten the picture (remove its transparency) and save it again");
      return;
    case PixelFault::Kind::kNot8Bit:
      Add(text, gray ? "16-bit gray " : "16-bit colour ");
      // A gray pixel with alpha carries two samples, but only the gray one can raise this fault,
      // so one number is shown.
      for (int i = 0; i < (gray ? 1 : 3); ++i) {
        if (i > 0) Add(text, ",");
        AddDecimal(text, fault.samples[static_cast<size_t>(i)]);
      }
      Add(text, " is no 8-bit value (a multiple of 257): export it with 8 bits per channel");
      return;
    case PixelFault::Kind::kColour:
      Add(text, "colour ");
      if (palette) {
        AddColour(text, format.entry_colour[first]);
        Add(text, " (palette entry ");
        AddDecimal(text, first);
        Add(text, ")");
      } else {
        uint8_t rgb[3];
        // The answer can be passed over: ColourPixels raises this kind only after all three
        // samples have gone through EightBits, so each is set here.
        for (size_t c = 0; c < 3; ++c) EightBits(format, fault.samples[c], rgb[c]);
        AddColour(text, {rgb[0], rgb[1], rgb[2]});
      }
      Add(text, " is neither a gray nor a colour of the anchors view");
      return;
  }
}

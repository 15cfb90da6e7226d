// libpng and zlib as the picture tools link them: Debian's packages on Linux,
// the Windows build's own, built from Debian's sources. A picture written
// through write callbacks at fixed settings gives the same bytes on both, and
// reads back through read callbacks as written; damage is refused.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int kWidth = 7, kHeight = 5;

// A gradient, so that the filters of the rows differ.
struct Picture {
  uint8_t pixels[kHeight][kWidth];
};

Picture TestPicture() {
  Picture picture;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) picture.pixels[y][x] = static_cast<uint8_t>(x * 37 + y * 11);
  }
  return picture;
}

// TestPicture as Debian's libpng 1.6.39 with zlib 1.2.13 writes it on Linux
// through WritePng (compression level 9, every filter tried).
constexpr uint8_t kPictureBytes[] = {
    // the signature
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
    // IHDR: 7 x 5, 8-bit grey
    0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x05,
    0x08, 0x00, 0x00, 0x00, 0x00, 0xAC, 0xF1, 0xA9, 0x04,
    // IDAT: the first row filtered by Sub, the others by Up
    0x00, 0x00, 0x00, 0x15, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0x64, 0x50, 0x55, 0x55, 0x55,
    0x55, 0x55, 0x65, 0xE2, 0x86, 0x00, 0x5C, 0x34, 0x00, 0x32, 0xF9, 0x02, 0x1C, 0x87, 0x40, 0xBD,
    0x81,
    // IEND
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

struct PngFile {
  uint8_t bytes[512];
  size_t size = 0;
  size_t read_position = 0;
  char error[128] = "";
};

// libpng's errors end in a jump back to the setjmp of the call that met them,
// with the message kept; warnings are kept the same way.
void KeepError(png_structp png, png_const_charp message) {
  auto* file = static_cast<PngFile*>(png_get_error_ptr(png));
  snprintf(file->error, sizeof file->error, "%s", message);
  png_longjmp(png, 1);
}

void KeepWarning(png_structp png, png_const_charp message) {
  auto* file = static_cast<PngFile*>(png_get_error_ptr(png));
  snprintf(file->error, sizeof file->error, "warning: %s", message);
}

void WriteBytes(png_structp png, png_bytep bytes, size_t count) {
  auto* file = static_cast<PngFile*>(png_get_io_ptr(png));
  if (count > sizeof file->bytes - file->size) png_error(png, "no room for the picture");
  memcpy(file->bytes + file->size, bytes, count);
  file->size += count;
}

void FlushBytes(png_structp) {}

void ReadBytes(png_structp png, png_bytep bytes, size_t count) {
  auto* file = static_cast<PngFile*>(png_get_io_ptr(png));
  if (count > file->size - file->read_position) png_error(png, "the file ends early");
  memcpy(bytes, file->bytes + file->read_position, count);
  file->read_position += count;
}

// These two hold nothing that a jump out of libpng would have to tidy up.
bool WritePng(const Picture& picture, PngFile* file) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, file, KeepError, KeepWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, file, WriteBytes, FlushBytes);
  png_set_compression_level(png, 9);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (const auto& row : picture.pixels) png_write_row(png, row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool ReadPng(PngFile* file, Picture* picture) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, file, KeepError, KeepWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, file, ReadBytes);
  png_read_info(png, info);
  if (png_get_image_width(png, info) != kWidth || png_get_image_height(png, info) != kHeight ||
      png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    png_error(png, "not the picture's shape");
  }
  for (auto& row : picture->pixels) png_read_row(png, row, nullptr);
  // The rest of the file too, so that its last chunks are checked.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Bytes as two hex digits each, 16 to a line, for a readable difference.
std::string Hex(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
    text += i % 16 == 15 || i + 1 == size ? '\n' : ' ';
  }
  return text;
}

PngFile PictureFile() {
  PngFile file;
  memcpy(file.bytes, kPictureBytes, sizeof kPictureBytes);
  file.size = sizeof kPictureBytes;
  return file;
}

TEST(PngLibrary, WritesTheBytesOfDebiansLibpng) {
  PngFile file;
  ASSERT_TRUE(WritePng(TestPicture(), &file)) << file.error;
  EXPECT_EQ(Hex(file.bytes, file.size), Hex(kPictureBytes, sizeof kPictureBytes));
  EXPECT_STREQ(file.error, "");
}

TEST(PngLibrary, ReadsBackWhatItWrote) {
  PngFile file = PictureFile();
  Picture picture{};
  ASSERT_TRUE(ReadPng(&file, &picture)) << file.error;
  EXPECT_EQ(file.read_position, file.size);
  EXPECT_EQ(memcmp(picture.pixels, TestPicture().pixels, sizeof picture.pixels), 0);
  EXPECT_STREQ(file.error, "");
}

// The first IDAT's data begins after the signature, IHDR and the IDAT's
// length and type; its CRC follows its 21 bytes.
constexpr size_t kIdatData = 8 + 25 + 8, kIdatCrc = kIdatData + 21;

TEST(PngLibrary, RefusesADamagedFile) {
  const struct {
    std::string_view name;
    void (*damage)(PngFile* file);
    std::string_view error;
  } kCases[] = {
      // libpng checks the CRC of a chunk before it uses the chunk, but
      // IDAT's only after its data went through zlib.
      {"a bit of the width", [](PngFile* file) { file->bytes[8 + 8 + 3] ^= 0x01; },
       "IHDR: CRC error"},
      {"a bit of IDAT's CRC", [](PngFile* file) { file->bytes[kIdatCrc + 3] ^= 0x01; },
       "IDAT: CRC error"},
      {"a bit of the compressed rows", [](PngFile* file) { file->bytes[kIdatData + 4] ^= 0x10; },
       "IDAT: invalid distance too far back"},
      {"cut inside IEND", [](PngFile* file) { file->size -= 2; }, "the file ends early"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PngFile file = PictureFile();
    c.damage(&file);
    Picture picture{};
    EXPECT_FALSE(ReadPng(&file, &picture));
    EXPECT_EQ(std::string_view(file.error), c.error);
  }
}

}  // namespace

// libpng's writing, over the platform's files. libpng reports an error by
// a long jump back into the function that called it; that stays in here.
#include "kartgrid/pictures/png_writer.h"

#include <png.h>

#include <csetjmp>

#include "kartgrid/picture_record.h"
#include "kartgrid/pictures/pixels.h"
#include "kartgrid/view/base64.h"

namespace {

// Chosen by measurement on a 4096 x 4096 map-like block (areas of a few
// values, 2 % noise): rows left unfiltered and deflated as runs give 1.50 MB
// in 0.06 s, where the Sub filter gives 2.00 MB, every filter tried 1.97 MB
// in 0.15 s, and zlib's default matching 1.76 to 2.17 MB in 0.24 to 0.39 s.
// With runs alone the level only says that deflate compresses.
constexpr int kCompressionLevel = 6;
constexpr int kFilters = PNG_FILTER_NONE;
constexpr int kStrategy = 3;  // Z_RLE

void OnError(png_structp png, png_const_charp message) {
  auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
  writer->problem.size = 0;
  Add(writer->problem, message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, size_t size) {
  auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
  if (writer->base64 != nullptr) {
    WriteBase64(*writer->base64, {data, size});
  } else {
    WritePicture(*writer->output, {data, size});
  }
  if (writer->output->error != 0) png_error(png, "the picture could not be written");
}

void OnFlush(png_structp) {}

}  // namespace

bool StartPng(PngWriter& writer, PictureOutput& output, int32_t width, int32_t height,
              bool anchors_view, std::string_view record) {
  writer.output = &output;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, OnError, OnWarning);
  if (writer.png == nullptr) {
    Add(writer.problem, "libpng could not start");
    return false;
  }
  writer.info = png_create_info_struct(writer.png);
  if (writer.info == nullptr) {
    Add(writer.problem, "libpng could not start");
    return false;
  }
  if (setjmp(png_jmpbuf(writer.png))) return false;
  png_set_write_fn(writer.png, &writer, OnWrite, OnFlush);
  png_set_compression_level(writer.png, kCompressionLevel);
  png_set_compression_strategy(writer.png, kStrategy);
  png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, kFilters);
  png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(height), 8,
               anchors_view ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (anchors_view) {
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
      const Rgb colour = AnchorsViewColour(static_cast<uint8_t>(i));
      palette[i] = {colour.r, colour.g, colour.b};
    }
    png_set_PLTE(writer.png, writer.info, palette, 256);
  }
  // libpng copies the text while it is set. A picture that is no area of
  // a world (a tileset) carries no record.
  char key[16] = {};
  kPictureRecordKeyword.copy(key, sizeof key - 1);
  char value[256] = {};
  record.copy(value, sizeof value - 1);
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = key;
  text.text = value;
  if (!record.empty()) png_set_text(writer.png, writer.info, &text, 1);
  png_write_info(writer.png, writer.info);
  return true;
}

bool WritePngRow(PngWriter& writer, std::span<const uint8_t> row) {
  if (setjmp(png_jmpbuf(writer.png))) return false;
  png_write_row(writer.png, row.data());
  return true;
}

bool FinishPng(PngWriter& writer) {
  if (setjmp(png_jmpbuf(writer.png))) return false;
  png_write_end(writer.png, nullptr);
  return true;
}

void DestroyPngWriter(PngWriter& writer) {
  if (writer.png != nullptr) png_destroy_write_struct(&writer.png, &writer.info);
  writer.png = nullptr;
  writer.info = nullptr;
}

// libpng's reading, over the platform's files. libpng reports an error by a
// long jump back into the function that called it; that stays in here.
#include "kartgrid/pictures/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string_view>

#include "kartgrid/picture_record.h"

namespace {

// Ancillary chunks (profiles, text) held in memory at most this large.
constexpr png_alloc_size_t kMaxChunkBytes = 256 * 1024;

// Must not return, as libpng does not expect to go on after an error. The jump lands in whichever
// function below called setjmp last, which then answers false; the message is put in the reader
// first, in place of any earlier one.
void OnError(png_structp png, png_const_charp message) {
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  reader->problem.size = 0;
  Add(reader->problem, message);
  png_longjmp(png, 1);
}

// libpng only warns of a damaged text chunk (a zTXt whose stream does not
// inflate) and drops it; the picture's record may be the one dropped, and
// its name would then decide its block. Refused, as any damaged chunk is.
void OnWarning(png_structp png, png_const_charp message) {
  // libpng opens a chunk's warning with the chunk's name, so the prefix tells the text chunks from
  // the rest. Other warnings are ignored and reading goes on.
  const std::string_view text{message};
  if (!text.starts_with("zTXt") && !text.starts_with("iTXt") && !text.starts_with("tEXt")) return;
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  reader->problem.size = 0;
  Add(reader->problem, "a damaged text chunk, which may hold its record (");
  Add(reader->problem, text.substr(0, 60));
  Add(reader->problem, ")");
  png_longjmp(png, 1);
}

void OnRead(png_structp png, png_bytep data, size_t size) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  // libpng takes a return to mean that all `size` bytes are there, so a short read has to leave
  // through png_error.
  if (ReadPicture(*reader->input, {data, size})) return;
  if (reader->input->error != 0) png_error(png, "the picture could not be read");
  // Reached only when the input holds no error number, since png_error does not return.
  png_error(png, "the file ends early (cut)");
}

// Unknown chunks: an animation is refused, ancillary ones are dropped, and
// a critical one is left to libpng, which refuses it.
int OnUnknownChunk(png_structp png, png_unknown_chunkp chunk) {
  if (std::memcmp(chunk->name, "acTL", 4) == 0) {
    png_error(png, "an animated PNG (acTL chunk): only a still picture is imported");
  }
  // Bit 0x20 makes an ASCII letter lower case, which in the first letter of a chunk's name marks
  // it ancillary: set in 'a' (0x61), clear in 'I' (0x49). 1 tells libpng the chunk is dealt with,
  // 0 that it is not.
  return (chunk->name[0] & 0x20) != 0 ? 1 : 0;
}

void TakeRecords(PngReader& reader) {
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(reader.png, reader.info, &texts, &count);
  // Counted afresh, because the info struct still holds the texts from before the image data when
  // EndPngReader calls this again.
  reader.records = 0;
  for (int i = 0; i < count; ++i) {
    if (std::string_view(texts[i].key) != kPictureRecordKeyword) continue;
    // The first record's text is kept and later ones are only counted, so three records leave the
    // first text and `records` at 3.
    if (reader.records++ > 0) continue;
    reader.record.size = 0;
    Add(reader.record, {texts[i].text, texts[i].text_length});
  }
}

void TakeFormat(PngReader& reader) {
  PixelFormat& format = reader.format;
  // The depth in the file. This has to run before png_read_update_info, which would report 8 for
  // packed samples; a 4-bit 15 would then count as 15 rather than 255.
  format.bit_depth = png_get_bit_depth(reader.png, reader.info);
  switch (png_get_color_type(reader.png, reader.info)) {
    case PNG_COLOR_TYPE_GRAY:
      format.form = PixelFormat::Form::kGray;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      format.form = PixelFormat::Form::kGrayAlpha;
      break;
    case PNG_COLOR_TYPE_PALETTE:
      format.form = PixelFormat::Form::kPalette;
      break;
    case PNG_COLOR_TYPE_RGB:
      format.form = PixelFormat::Form::kRgb;
      break;
    default:
      format.form = PixelFormat::Form::kRgba;
      break;
  }
  png_bytep alphas = nullptr;
  int alpha_count = 0;
  png_color_16p transparent = nullptr;
  // For a palette `alphas` holds the entries' alpha; for gray and RGB `transparent` holds the one
  // marked value.
  const bool has_trns =
      png_get_tRNS(reader.png, reader.info, &alphas, &alpha_count, &transparent) != 0;
  // Defaults for what the file leaves out: entries past the palette's end are refused, and entries
  // past a shorter tRNS list are opaque.
  format.entry_byte.fill(PixelFormat::kNotOurs);
  format.entry_alpha.fill(255);
  if (format.form == PixelFormat::Form::kPalette) {
    png_colorp palette = nullptr;
    int size = 0;
    png_get_PLTE(reader.png, reader.info, &palette, &size);
    format.palette_size = size;
    for (int i = 0; i < size; ++i) {
      const auto entry = static_cast<size_t>(i);
      format.entry_colour[entry] = {palette[i].red, palette[i].green, palette[i].blue};
      if (has_trns && i < alpha_count) format.entry_alpha[entry] = alphas[i];
      const int byte = ByteOfColour(palette[i].red, palette[i].green, palette[i].blue);
      // Transparency is judged before colour. Pure red (255, 0, 0) gives byte 0x40 at alpha 255,
      // but kTransparent at alpha 128, though its colour is known.
      format.entry_byte[entry] = format.entry_alpha[entry] != 255 ? PixelFormat::kTransparent
                                 : byte < 0                       ? PixelFormat::kNotOurs
                                                                  : static_cast<int16_t>(byte);
    }
  } else if (has_trns && transparent != nullptr) {
    format.has_transparent_value = true;
    if (format.form == PixelFormat::Form::kGray) {
      format.transparent_value = {transparent->gray, 0, 0};
    } else {
      format.transparent_value = {transparent->red, transparent->green, transparent->blue};
    }
  }
}

}  // namespace

// libpng keeps the addresses of `reader` and `input`, so both must stay in place until
// DestroyPngReader. A false answer frees nothing: the structs made so far wait for that call.
bool StartPngReader(PngReader& reader, PictureInput& input) {
  reader.input = &input;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnError, OnWarning);
  if (reader.png == nullptr) {
    Add(reader.problem, "libpng could not start");
    return false;
  }
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) {
    Add(reader.problem, "libpng could not start");
    return false;
  }
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_set_read_fn(reader.png, &reader, OnRead);
  // The caller has already taken the signature from the input, so libpng must not look for it
  // again.
  png_set_sig_bytes(reader.png, 8);
  // A damaged chunk of any kind refuses the picture.
  png_set_crc_action(reader.png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
  png_set_chunk_malloc_max(reader.png, kMaxChunkBytes);
  png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_IF_SAFE, nullptr, 0);
  png_set_read_user_chunk_fn(reader.png, nullptr, OnUnknownChunk);
  png_read_info(reader.png, reader.info);
  reader.width = png_get_image_width(reader.png, reader.info);
  reader.height = png_get_image_height(reader.png, reader.info);
  // libpng is not asked to undo the interlacing, so each row comes as narrow as its pass, and
  // PassOf tells where its pixels belong.
  reader.interlaced = png_get_interlace_type(reader.png, reader.info) != PNG_INTERLACE_NONE;
  TakeFormat(reader);
  TakeRecords(reader);
  if (reader.width > kMaxPictureSide || reader.height > kMaxPictureSide) {
    reader.problem.size = 0;
    Add(reader.problem, "larger than any map (at most 32767 x 32767)");
    return false;
  }
  // Packing spreads the samples without scaling them: a 4-bit 15 arrives as 15, and EightBits
  // makes it 255.
  if (reader.format.bit_depth < 8) png_set_packing(reader.png);
  png_read_update_info(reader.png, reader.info);
  return true;
}

bool ReadPngRow(PngReader& reader, std::span<uint8_t> row) {
  // Each entry point sets its own jump target, since a jump into a function that has already
  // returned is undefined.
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_read_row(reader.png, row.data(), nullptr);
  return true;
}

bool SkipPngRows(PngReader& reader, uint32_t rows) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  // Rows with no buffer are still decoded, as the next row's filter may build on them and the
  // stream must move on.
  for (uint32_t i = 0; i < rows; ++i) png_read_row(reader.png, nullptr, nullptr);
  return true;
}

bool EndPngReader(PngReader& reader) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  // Given the same info struct, so that text chunks after the image data join those read before
  // it.
  png_read_end(reader.png, reader.info);
  TakeRecords(reader);
  return true;
}

// May be called on a reader that never started, stopped halfway or is already destroyed. The
// problem and the record stay readable, and the input is left as it is.
void DestroyPngReader(PngReader& reader) {
  if (reader.png != nullptr) png_destroy_read_struct(&reader.png, &reader.info, nullptr);
  reader.png = nullptr;
  reader.info = nullptr;
}

PassShape PassOf(uint32_t width, uint32_t height, int pass) {
  PassShape shape;
  shape.columns = PNG_PASS_COLS(width, pass);
  // Either count at zero clears the other, so that an empty pass looks the same both ways. In a 4
  // x 4 picture pass 1 starts at column 4: it has no columns, so its one row is dropped too.
  shape.rows = shape.columns == 0 ? 0 : PNG_PASS_ROWS(height, pass);
  if (shape.rows == 0) shape.columns = 0;
  shape.first_row = PNG_PASS_START_ROW(pass);
  shape.row_step = PNG_PASS_ROW_OFFSET(pass);
  // Column c of the pass lies at first_column + c * column_step, and rows go likewise. Pass 3
  // starts at column 2 with step 4, so its column 1 is the picture's column 6.
  shape.first_column = PNG_PASS_START_COL(pass);
  shape.column_step = PNG_PASS_COL_OFFSET(pass);
  return shape;
}

bool IsPngSignature(std::span<const uint8_t, 8> bytes) {
  return png_sig_cmp(bytes.data(), 0, 8) == 0;
}

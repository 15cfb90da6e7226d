// A picture to import, PNG or PGM told by its first bytes, read twice: once
// whole, every pixel and chunk checked and the record found wherever it
// stands; then row after row, top to bottom, as bytes. Each opening finds
// the file the first found, or the picture counts as changed. An interlaced PNG is
// put together from its seven passes, each read by a reader of its own, so
// memory stays a few rows whatever the picture's height.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "kartgrid/picture_file.h"
#include "kartgrid/picture_record.h"
#include "kartgrid/pictures/pgm.h"
#include "kartgrid/pictures/png_reader.h"

inline constexpr int kPasses = 7;
// The longest row of samples: 32767 pixels of four 16-bit samples.
inline constexpr size_t kMaxRawRow = size_t{kMaxPictureSide} * 8;
// An interlaced picture keeps seven readers, each with libpng's two rows;
// above this many bytes in a row it is refused, so that memory stays well
// under 4 MiB: 8-bit gray and indexed pictures of every map width pass.
inline constexpr size_t kMaxInterlacedRow = 32 * 1024;

struct PictureReader {
  enum class Kind : uint8_t { kPng, kPgm } kind = Kind::kPng;
  int32_t width = 0, height = 0;
  bool interlaced = false;
  bool has_record = false;
  PictureRecord record;
  // Why the picture was refused; or, with `error` set, why it could not be
  // read at all.
  ShortText problem;
  uint8_t error = 0;
  SystemFailure failure;   // with `error`: why
  std::string_view doing;  // with `error`: "open", "read"
  // The file as the first reading found it; every later opening must find
  // it again, unchanged. Standard input is read once, and kept open.
  FileInfo identity;
  bool has_identity = false;
  bool changed = false;  // refused since the file is no longer that one
  bool standard_input = false;
  // Standard input as telling its kind left it.
  const PictureInput* started = nullptr;
  // The row reading.
  int32_t next_row = 0;
  std::array<FileHandle, kPasses> files{};
  std::array<PictureInput, kPasses> inputs;
  std::array<PngReader, kPasses> png;
  PgmReader pgm;
  std::array<uint8_t, kMaxRawRow> raw;
  std::array<uint8_t, kMaxPictureSide> pass_bytes;
};

// What the first reading found, which the second must find again.
struct PictureShape {
  PictureReader::Kind kind = PictureReader::Kind::kPng;
  int32_t width = 0, height = 0;
  bool interlaced = false;
  FileInfo identity;
};

// The first reading: the whole picture; false when it was refused or could
// not be read.
bool CheckPicture(PictureReader& reader, const char* name);
// Or its header alone: its shape, and a record that stands before the image
// data. The second reading then checks each pixel and chunk on its way.
// Standard input ("-") is left open after its header, for the one reading
// of its rows that follows.
bool PeekPicture(PictureReader& reader, const char* name);
PictureShape ShapeOf(const PictureReader& reader);
// The second: its rows, top to bottom, `bytes` as wide as the picture.
// False when the picture no longer reads as it did.
bool StartPictureRows(PictureReader& reader, const char* name, const PictureShape& shape);
bool NextPictureRow(PictureReader& reader, std::span<uint8_t> bytes);
void ClosePicture(PictureReader& reader);

// Both readings of a picture to import.
#include "kartgrid/pictures/picture_reader.h"

#include <algorithm>

#include "common/platform.h"

namespace {

// Brings every slot back to unopened, whether or not it was in use, so each reading can call it
// before it starts and when it gives up. Standard input is let go of but not closed.
void CloseReaders(PictureReader& reader) {
  for (int i = 0; i < kPasses; ++i) {
    const auto index = static_cast<size_t>(i);
    DestroyPngReader(reader.png[index]);
    reader.png[index].problem.size = 0;
    // A file that was only read has nothing to lose at its close.
    if (reader.files[index] != kNoFile && !reader.standard_input) {
      g_platform.close(reader.files[index]);
    }
    reader.files[index] = kNoFile;
  }
}

bool Refused(PictureReader& reader, std::string_view problem) {
  reader.problem.size = 0;
  Add(reader.problem, problem);
  return false;
}

// The input's failure, or else the reader's own problem.
bool Failed(PictureReader& reader, const PictureInput& input, std::string_view problem) {
  if (input.error == 0) return Refused(reader, problem);
  // A failed read outranks what the format reader says, which would only be its consequence.
  // `problem` is not set here; `error`, `failure` and `doing` carry the message.
  reader.error = input.error;
  reader.failure = input.failure;
  reader.doing = "read";
  return false;
}

// The file of each opening is the one the first found, of the same size
// and time of its last change: a picture put in its place, or written over,
// between the readings is never taken for the one checked.
bool KeepsIdentity(PictureReader& reader, FileHandle file) {
  FileInfo info;
  const uint8_t described = g_platform.describe(file, &info);
  if (described != 0) {
    // `error` rather than `changed` is set: the file could not be looked at, which does not say
    // that it is another one.
    reader.error = described;
    reader.failure = g_platform.last_failure();
    reader.doing = "look at";
    return false;
  }
  // The first file seen sets the measure. Later openings, and the look after the last row, are
  // held to it until PeekPicture clears it or StartPictureRows puts the checked one in its place.
  if (!reader.has_identity) {
    reader.identity = info;
    reader.has_identity = true;
    return true;
  }
  if (SameFile(info, reader.identity) && info.size == reader.identity.size &&
      info.modified == reader.identity.modified) {
    return true;
  }
  reader.changed = true;
  return Refused(reader, "it is no longer the file that was checked");
}

// Opens the picture for reader `index` and reads up to its rows.
bool StartReader(PictureReader& reader, const char* name, size_t index) {
  FileHandle file = kNoFile;
  reader.standard_input = IsStandardStream(name);
  const uint8_t opened = OpenInput(name, &file);
  if (opened != 0) {
    reader.error = opened;
    reader.failure = g_platform.last_failure();
    reader.doing = "open";
    return false;
  }
  // Kept in its slot before anything can fail, so CloseReaders finds it on every way out.
  reader.files[index] = file;
  // Compared before the first byte is read. Standard input has no second opening to compare.
  if (!reader.standard_input && !KeepsIdentity(reader, file)) return false;
  PictureInput& input = reader.inputs[index];
  StartPictureInput(input, file);
  // Bytes already read to tell the input's kind cannot be read again from a pipe, so the whole
  // state is taken over, buffer and position included.
  if (reader.standard_input && reader.started != nullptr) input = *reader.started;
  uint8_t signature[8] = {};
  // Only two bytes at first: the PGM reader must go on right after "P5" or "P2", and a tiny PGM
  // should not fail for want of eight.
  if (!ReadPicture(input, {signature, 2})) return Failed(reader, input, "an empty or cut file");
  if (signature[0] == 'P' && (signature[1] == '5' || signature[1] == '2')) {
    reader.kind = PictureReader::Kind::kPgm;
    reader.pgm = {};
    reader.pgm.plain = signature[1] == '2';
    if (!StartPgmReader(reader.pgm, input)) return Failed(reader, input, reader.pgm.problem.view());
    reader.width = reader.pgm.width;
    reader.height = reader.pgm.height;
    reader.interlaced = false;
    return true;
  }
  // The other six bytes complete the eight of a PNG signature, and the PNG reader starts behind
  // them.
  if (!ReadPicture(input, {signature + 2, 6}) || !IsPngSignature(signature)) {
    return Failed(reader, input, "neither a PNG nor a PGM picture (its first bytes say so)");
  }
  reader.kind = PictureReader::Kind::kPng;
  PngReader& png = reader.png[index];
  if (!StartPngReader(png, input)) return Failed(reader, input, png.problem.view());
  reader.width = static_cast<int32_t>(png.width);
  reader.height = static_cast<int32_t>(png.height);
  reader.interlaced = png.interlaced;
  return true;
}

bool PixelRefused(PictureReader& reader, const PixelFormat& format, const PixelFault& fault,
                  int64_t x, int64_t y) {
  reader.problem.size = 0;
  Add(reader.problem, "pixel x ");
  AddDecimal(reader.problem, x);
  Add(reader.problem, ", y ");
  AddDecimal(reader.problem, y);
  Add(reader.problem, ": ");
  DescribeFault(reader.problem, format, fault);
  return false;
}

// The bytes of one row of a pass, `pass_row` counted within the pass.
bool PassRow(PictureReader& reader, size_t index, const PassShape& pass, uint32_t pass_row) {
  PngReader& png = reader.png[index];
  // `raw` and `pass_bytes` are shared by all passes, so a row must be used or copied before the
  // next call.
  if (!ReadPngRow(png, reader.raw)) return Failed(reader, reader.inputs[index], png.problem.view());
  PixelFault fault{};
  const std::span<uint8_t> bytes{reader.pass_bytes.data(), pass.columns};
  if (BytesOfPixels(png.format, reader.raw, bytes, fault)) return true;
  // Turns a place in the pass into one in the picture. With columns from 2 in steps of 4 and rows
  // from 0 in steps of 4, fault index 1 in pass row 1 is pixel x 6, y 4.
  return PixelRefused(reader, png.format, fault,
                      int64_t{pass.first_column} + int64_t{pass.column_step} * int64_t(fault.index),
                      int64_t{pass.first_row} + int64_t{pass.row_step} * pass_row);
}

bool TakeRecord(PictureReader& reader, int records, const ShortText& text) {
  // Having no record is fine and leaves `has_record` false. `has_record` turns true before the
  // text is parsed, so it means a usable record only when this answers true.
  reader.has_record = records > 0;
  if (records == 0) return true;
  if (records > 1) return Refused(reader, "more than one record of its world and place");
  if (ReadPictureRecord(text.view(), reader.record)) return true;
  ShortText problem;
  Add(problem, "its record of its world and place cannot be read: \"");
  std::string_view shown = text.view();
  // The text comes from the file, so the message quotes no more than 80 characters of it.
  if (shown.size() > 80) shown = {shown.data(), 80};
  Add(problem, shown);
  Add(problem, "\"");
  return Refused(reader, problem.view());
}

// Seven readers of an interlaced picture keep memory bounded only while
// its rows are.
bool InterlacingFits(PictureReader& reader, const PngReader& png) {
  // The measure is the raw row of the full width, before conversion, so depth and colour count as
  // well as width. A picture that is not interlaced passes without it.
  if (!reader.interlaced || RawRowBytes(png.format, png.width) <= kMaxInterlacedRow) return true;
  return Refused(reader,
                 "interlaced with rows of more than 32 KiB (colour or 16 bits, wide): save it "
                 "without interlacing");
}

bool CheckPng(PictureReader& reader) {
  PngReader& png = reader.png[0];
  if (!InterlacingFits(reader, png)) return false;
  // The passes in the order the file holds them; each pixel is checked on
  // its own, so the order does not matter here.
  const int passes = reader.interlaced ? kPasses : 1;
  for (int p = 0; p < passes; ++p) {
    // Without interlacing the whole picture is treated as one pass that keeps PassShape's default
    // origin and steps, so PassRow serves both cases.
    PassShape pass = reader.interlaced ? PassOf(png.width, png.height, p) : PassShape{};
    if (!reader.interlaced) {
      pass.rows = png.height;
      pass.columns = png.width;
    }
    for (uint32_t row = 0; row < pass.rows; ++row) {
      if (!PassRow(reader, 0, pass, row)) return false;
    }
  }
  // Comes before the record is judged, because reading the rest of the file can still add to
  // `records`.
  if (!EndPngReader(png)) return Failed(reader, reader.inputs[0], png.problem.view());
  return TakeRecord(reader, png.records, png.record);
}

bool CheckPgm(PictureReader& reader) {
  for (int32_t y = 0; y < reader.height; ++y) {
    // The bytes land in scratch space and are overwritten by the next row; this reading only
    // proves that every sample can be taken.
    if (!ReadPgmRow(reader.pgm, {reader.pass_bytes.data(), static_cast<size_t>(reader.width)})) {
      return Failed(reader, reader.inputs[0], reader.pgm.problem.view());
    }
  }
  if (!EndPgmReader(reader.pgm)) return Failed(reader, reader.inputs[0], reader.pgm.problem.view());
  return TakeRecord(reader, reader.pgm.records, reader.pgm.record);
}

// After the last row: the rest of the file, and no second record there.
bool EndRows(PictureReader& reader, size_t index) {
  PngReader& png = reader.png[index];
  if (!EndPngReader(png)) return Failed(reader, reader.inputs[index], png.problem.view());
  if (png.records > 1) return Refused(reader, "more than one record of its world and place");
  return true;
}

}  // namespace

// Reads the whole picture once and keeps none of its pixels, only its shape, identity and record.
// `has_identity` is not cleared, so after a peek the name must still lead to the file the peek
// saw.
bool CheckPicture(PictureReader& reader, const char* name) {
  CloseReaders(reader);
  reader.problem.size = 0;
  reader.error = 0;
  reader.has_record = false;
  bool passed = StartReader(reader, name, 0);
  if (passed)
    passed = reader.kind == PictureReader::Kind::kPgm ? CheckPgm(reader) : CheckPng(reader);
  CloseReaders(reader);
  return passed;
}

// Reads only up to the rows, so a true answer says nothing about the pixels or about records after
// them. It begins afresh: the identity of an earlier picture is forgotten and this one's is taken.
bool PeekPicture(PictureReader& reader, const char* name) {
  CloseReaders(reader);
  reader.problem.size = 0;
  reader.error = 0;
  reader.has_record = false;
  reader.has_identity = false;
  reader.changed = false;
  bool passed = StartReader(reader, name, 0);
  if (passed && reader.kind == PictureReader::Kind::kPgm) {
    passed = TakeRecord(reader, reader.pgm.records, reader.pgm.record);
  } else if (passed) {
    passed = InterlacingFits(reader, reader.png[0]) &&
             TakeRecord(reader, reader.png[0].records, reader.png[0].record);
  }
  // An accepted standard input stays open with its reader standing before the first row, since it
  // cannot be opened and read a second time.
  if (!passed || !reader.standard_input) CloseReaders(reader);
  return passed;
}

PictureShape ShapeOf(const PictureReader& reader) {
  return {reader.kind, reader.width, reader.height, reader.interlaced, reader.identity};
}

// Opens the picture again to hand out its rows, holding it to the shape and identity found before.
// NextPictureRow is then called once per row, from the top. After a false answer some readers may
// still be open, and ClosePicture lets them go.
bool StartPictureRows(PictureReader& reader, const char* name, const PictureShape& shape) {
  reader.next_row = 0;
  // Standard input goes on from its header, where the peek left it.
  if (IsStandardStream(name)) return reader.files[0] != kNoFile;
  CloseReaders(reader);
  // Put back from `shape`, as the reader may have served another picture since; StartReader then
  // compares each opening with it.
  reader.identity = shape.identity;
  reader.has_identity = true;
  reader.changed = false;
  const PictureReader::Kind kind = shape.kind;
  const int32_t width = shape.width, height = shape.height;
  const bool interlaced = shape.interlaced;
  reader.next_row = 0;
  const int passes = interlaced ? kPasses : 1;
  uint32_t rows_before = 0;
  for (int p = 0; p < passes; ++p) {
    const auto index = static_cast<size_t>(p);
    const PassShape pass = PassOf(static_cast<uint32_t>(width), static_cast<uint32_t>(height), p);
    // A small picture leaves some passes empty; they get no reader, and NextPictureRow skips them
    // by the same test.
    if (interlaced && pass.rows == 0) continue;
    if (!StartReader(reader, name, index)) return false;
    if (!InterlacingFits(reader, reader.png[index])) return false;
    // StartReader has just overwritten these fields from the file, hence the comparison with the
    // copies taken before the loop.
    if (reader.kind != kind || reader.width != width || reader.height != height ||
        reader.interlaced != interlaced) {
      reader.changed = true;
      return Refused(reader, "it changed since it was checked");
    }
    // Each pass's reader skips the passes before its own.
    if (interlaced && !SkipPngRows(reader.png[index], rows_before)) {
      return Failed(reader, reader.inputs[index], reader.png[index].problem.view());
    }
    rows_before += pass.rows;
  }
  return true;
}

// After the last row: the file read is still the one that was checked,
// unchanged while it was read.
bool LastRowRead(PictureReader& reader) {
  return reader.standard_input || KeepsIdentity(reader, reader.files[0]);
}

// Delivers rows strictly in order, with no way back. The end of the file and its identity are
// checked only with the last row, so rows handed out earlier are not settled until that call
// answers true. After false, `bytes` may be partly filled.
bool NextPictureRow(PictureReader& reader, std::span<uint8_t> bytes) {
  const int32_t y = reader.next_row++;
  const bool last = reader.next_row == reader.height;
  if (reader.kind == PictureReader::Kind::kPgm) {
    // EndPgmReader runs only after the last row has been read; called earlier, it would take a
    // byte of the picture.
    if (!ReadPgmRow(reader.pgm, bytes) || (last && !EndPgmReader(reader.pgm))) {
      return Failed(reader, reader.inputs[0], reader.pgm.problem.view());
    }
    return !last || LastRowRead(reader);
  }
  const auto width = static_cast<uint32_t>(reader.width);
  if (!reader.interlaced) {
    PassShape whole;
    whole.rows = static_cast<uint32_t>(reader.height);
    whole.columns = width;
    // The row's place is carried by `first_row`, with pass row 0, so that a refused pixel is named
    // by its true y.
    whole.first_row = static_cast<uint32_t>(y);
    if (!PassRow(reader, 0, whole, 0)) return false;
    std::copy_n(reader.pass_bytes.data(), width, bytes.data());
    return !last || (EndRows(reader, 0) && LastRowRead(reader));
  }
  size_t last_reader = 0;
  for (int p = 0; p < kPasses; ++p) {
    const auto index = static_cast<size_t>(p);
    const PassShape pass = PassOf(width, static_cast<uint32_t>(reader.height), p);
    if (pass.rows == 0) continue;
    // Ends as the last pass that has rows. Only its reader stands at the end of the picture data,
    // so only it can check what follows.
    last_reader = index;
    const auto row = static_cast<uint32_t>(y);
    if (row < pass.first_row || (row - pass.first_row) % pass.row_step != 0) continue;
    // A row is put together from each pass that touches it. In an 8 x 8 picture, row 4 takes row 0
    // of the third pass (columns 0, 4), row 1 of the fourth (2, 6) and row 2 of the sixth (1, 3,
    // 5, 7), which fills all eight.
    if (!PassRow(reader, index, pass, (row - pass.first_row) / pass.row_step)) return false;
    for (uint32_t i = 0; i < pass.columns; ++i) {
      bytes[pass.first_column + i * pass.column_step] = reader.pass_bytes[i];
    }
  }
  return !last || (EndRows(reader, last_reader) && LastRowRead(reader));
}

void ClosePicture(PictureReader& reader) { CloseReaders(reader); }

// The PGM header and rows, written and read.
#include "kartgrid/pictures/pgm.h"

#include "kartgrid/picture_record.h"

// Writes the PGM header and reads PGM pictures as a stream, one byte value per pixel whatever the
// form of the samples. A reader goes through StartPgmReader, then ReadPgmRow once for each row,
// then EndPgmReader, all on the same PictureInput, so no step can be left out or repeated. Each
// step that answers false has either put its reason in `problem` or left the input's `error` set,
// and the caller must look at the latter first. Comments met in the header are searched for the
// picture's record.
void WritePgmHeader(PictureOutput& output, int32_t width, int32_t height, std::string_view record) {
  ShortText header;
  Add(header, "P5\n# ");
  Add(header, kPictureRecordKeyword);
  Add(header, " ");
  Add(header, record);
  Add(header, "\n");
  AddDecimal(header, width);
  Add(header, " ");
  AddDecimal(header, height);
  Add(header, "\n255\n");
  WritePicture(output, {reinterpret_cast<const uint8_t*>(header.text.data()), header.size});
}

namespace {

bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool Refuse(PgmReader& reader, std::string_view problem) {
  reader.problem.size = 0;
  Add(reader.problem, problem);
  return false;
}

bool EndedEarly(PgmReader& reader) {
  // A failed read also yields -1; `problem` is left alone then, so the system's reason is not
  // mistaken for a cut file.
  if (reader.input->error != 0) return false;
  return Refuse(reader, "the file ends early (cut)");
}

// A comment from '#' to the end of its line; a record's is kept.
bool ReadComment(PgmReader& reader) {
  ShortText comment;
  int c = ReadPictureByte(*reader.input);
  while (c >= 0 && c != '\n' && c != '\r') {
    const char letter = static_cast<char>(c);
    Add(comment, {&letter, 1});
    c = ReadPictureByte(*reader.input);
  }
  if (c < 0) return EndedEarly(reader);
  std::string_view text = comment.view();
  while (text.starts_with(" ")) text.remove_prefix(1);
  if (!text.starts_with(kPictureRecordKeyword)) return true;
  text.remove_prefix(kPictureRecordKeyword.size());
  // Each record is counted but only the first is kept; the caller refuses a count above 1. A
  // longer word that merely begins with the keyword has no space here and is passed over.
  if (text.starts_with(" ") && reader.records++ == 0) {
    text.remove_prefix(1);
    reader.record.size = 0;
    Add(reader.record, text);
  }
  return true;
}

// A decimal number of the header, after white space and comments; `last`
// is the byte that ended it.
bool ReadHeaderNumber(PgmReader& reader, int64_t& value, int& last) {
  int c = ReadPictureByte(*reader.input);
  while (c >= 0 && (IsSpace(c) || c == '#')) {
    if (c == '#' && !ReadComment(reader)) return false;
    c = ReadPictureByte(*reader.input);
  }
  if (c < 0) return EndedEarly(reader);
  if (c < '0' || c > '9') return Refuse(reader, "the PGM header holds no number where one belongs");
  value = 0;
  while (c >= '0' && c <= '9') {
    // Stops growing at seven digits, so a long number cannot overflow: "12345678" stays 1234567.
    // That is still above every limit checked later, so it is refused all the same.
    if (value < 1000000) value = value * 10 + (c - '0');
    c = ReadPictureByte(*reader.input);
  }
  last = c;
  if (c < 0) return EndedEarly(reader);
  if (!IsSpace(c) && c != '#')
    return Refuse(reader, "the PGM header holds no number where one belongs");
  // The '#' has been consumed, so the rest of its comment must be read here, or the next number
  // would begin inside it.
  if (c == '#') return ReadComment(reader);
  return true;
}

// A sample refused: the pixel it is of, and why.
bool RefuseSample(PgmReader& reader, std::string_view problem, int64_t value = -1) {
  reader.problem.size = 0;
  Add(reader.problem, "pixel x ");
  AddDecimal(reader.problem, reader.x);
  Add(reader.problem, ", y ");
  AddDecimal(reader.problem, reader.y);
  Add(reader.problem, ": ");
  if (value >= 0) {
    Add(reader.problem, "sample ");
    AddDecimal(reader.problem, value);
    Add(reader.problem, " ");
  }
  Add(reader.problem, problem);
  return false;
}

// A sample of P2: a number of 0 to its maxval after white space.
bool ReadPlainSample(PgmReader& reader, int64_t& value) {
  int c = ReadPictureByte(*reader.input);
  while (c >= 0 && IsSpace(c)) c = ReadPictureByte(*reader.input);
  if (c < 0) return EndedEarly(reader);
  if (c < '0' || c > '9') return RefuseSample(reader, "a P2 sample is no decimal number");
  const int64_t maxval = reader.wide ? 65535 : 255;
  value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + (c - '0');
    // Tested after each digit, so `value` never grows far beyond maxval, however many digits
    // follow.
    if (value > maxval) {
      return RefuseSample(reader, reader.wide ? "a P2 sample is greater than its maxval 65535"
                                              : "a P2 sample is greater than its maxval 255");
    }
    c = ReadPictureByte(*reader.input);
  }
  // The end of the file may close the last sample. A failed read also passes here, but the error
  // sticks and shows at the next read or in EndPgmReader.
  if (c >= 0 && !IsSpace(c)) return RefuseSample(reader, "a P2 sample is no decimal number");
  return true;
}

// A sample of P5 of maxval 65535: two bytes, the high one first.
bool ReadWideSample(PgmReader& reader, int64_t& value) {
  const int high = ReadPictureByte(*reader.input);
  // The second byte is not asked for once the first is missing, so one test of `low` covers both.
  const int low = high < 0 ? -1 : ReadPictureByte(*reader.input);
  if (low < 0) return EndedEarly(reader);
  value = high * 256 + low;
  return true;
}

}  // namespace

bool StartPgmReader(PgmReader& reader, PictureInput& input) {
  reader.input = &input;
  int64_t width = 0, height = 0, maxval = 0;
  int last = 0;
  if (!ReadHeaderNumber(reader, width, last) || !ReadHeaderNumber(reader, height, last) ||
      !ReadHeaderNumber(reader, maxval, last)) {
    return false;
  }
  if (maxval != 255 && maxval != 65535) {
    ShortText problem;
    Add(problem, "a PGM maxval of ");
    AddDecimal(problem, maxval);
    // The number may have been cut to seven digits, so the message does not claim it is exact.
    Add(problem, maxval >= 1000000 ? " or more" : "");
    Add(problem, ", not 255: export it with 8 bits per channel");
    return Refuse(reader, problem.view());
  }
  // Settles how every later sample is read: two bytes in P5, a higher limit in P2.
  reader.wide = maxval == 65535;
  if (width > 32767 || height > 32767) {
    return Refuse(reader, "larger than any map (at most 32767 x 32767)");
  }
  reader.width = static_cast<int32_t>(width);
  reader.height = static_cast<int32_t>(height);
  return true;
}

bool ReadPgmRow(PgmReader& reader, std::span<uint8_t> row) {
  // One byte per sample needs no check or conversion, so the row is read straight into place.
  if (!reader.plain && !reader.wide) {
    ++reader.y;
    return ReadPicture(*reader.input, row) || EndedEarly(reader);
  }
  for (reader.x = 0; static_cast<size_t>(reader.x) < row.size(); ++reader.x) {
    int64_t value = 0;
    const bool read = reader.plain ? ReadPlainSample(reader, value) : ReadWideSample(reader, value);
    if (!read) return false;
    // An 8-bit value v widened to 16 bits is v * 257: the bytes 18, 18 make 4626, which gives 18
    // again. 4627 leaves a remainder and is refused rather than rounded.
    if (reader.wide && value % 257 != 0) {
      return RefuseSample(
          reader,
          "of maxval 65535 is no 8-bit value (a multiple of 257): export it with 8 bits "
          "per channel",
          value);
    }
    row[static_cast<size_t>(reader.x)] = static_cast<uint8_t>(reader.wide ? value / 257 : value);
  }
  ++reader.y;
  return true;
}

bool EndPgmReader(PgmReader& reader) {
  // Plain text may end in white space, so that is skipped first; in P5 any byte at all is one too
  // many.
  int c = ReadPictureByte(*reader.input);
  while (reader.plain && c >= 0 && IsSpace(c)) c = ReadPictureByte(*reader.input);
  // Looked at before `c`, because a failed read gives -1 just as a proper end does.
  if (reader.input->error != 0) return false;
  if (c >= 0) return Refuse(reader, "more bytes follow the picture's last row");
  return true;
}

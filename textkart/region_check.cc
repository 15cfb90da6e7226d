// The two region formats, line by line and field by field, against the
// world file.
#include "textkart/region_check.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/byte_fields.h"
#include "common/hex_forms.h"
#include "common/run.h"
#include "textkart/field_text.h"

namespace {

// Fields are compared with the text the dump would write for the world's
// bytes, many at a time; only a field that differs from it is read on its
// own, so an edit costs nothing beyond its own fields.
constexpr int64_t kFieldsPerFill = 16 * 1024;
// Edits come in stretches: from a field that differs, this many are decoded
// at once, a vector's worth where the processor has vectors.
constexpr size_t kFieldsPerDecode = 16;

constexpr std::string_view kLoneCarriageReturn =
    "a line ends with a carriage return alone; region files take LF or CR LF line ends";

constexpr std::string_view kExpectedField = "expected a byte field (two hex digits and a space)";

// Nothing has failed, been refused, or been asked to stop by a signal.
bool Going(const RegionCheck& check) {
  return !check.refused && check.text->error == 0 && !g_user_break.load() && !g_os_interrupt.load();
}

const WorldShape& ShapeOf(const RegionCheck& check) { return check.edit->shape; }

// The text is refused at text offset `at` of the current line. Text that
// ended because a read failed or a signal came is not at fault.
bool StartFault(RegionCheck& check, int64_t at) {
  if (!Going(check)) return false;
  check.refused = true;
  check.line = check.text->line;
  check.column = at - check.text->line_start + 1;
  return true;
}

// "expected ..., found ...": what stands at `at`, `width` bytes of it.
void Refuse(RegionCheck& check, int64_t at, std::string_view expected, size_t width) {
  if (!StartFault(check, at)) return;
  Add(check.fault, expected);
  Add(check.fault, ", found ");
  RegionReader& text = *check.text;
  const auto skip = static_cast<size_t>(at - TextOffset(text));
  // One byte more, to tell a CR LF line end from a CR.
  const size_t available = Fill(text, skip + width + 1);
  AddFound(check.fault,
           {Unread(text) + std::min(skip, available), available - std::min(skip, available)},
           width);
}

void RefuseWith(RegionCheck& check, int64_t at, const ShortText& fault) {
  if (StartFault(check, at)) Add(check.fault, fault.view());
}

void AddWorldSize(ShortText& text, const WorldShape& shape) {
  Add(text, "the end of the world file (");
  AddDecimal(text, shape.length);
  Add(text, " bytes)");
}

// The offset field of a dump line, which must be the offset the layout
// gives the line (its low 24 bits), then the separator.
bool ExpectOffsetField(RegionCheck& check, int64_t offset) {
  RegionReader& text = *check.text;
  const HexOffsetText expected = HexOffset(offset);
  const size_t available = Fill(text, 9);
  const uint8_t* bytes = Unread(text);
  const int64_t at = TextOffset(text);
  for (size_t i = 0; i < expected.size(); ++i) {
    if (i >= available ||
        kHexValues.value[bytes[i]] != kHexValues.value[static_cast<uint8_t>(expected[i])]) {
      ShortText what;
      Add(what, "expected the offset field ");
      Add(what, AsView(expected));
      Refuse(check, at, what.view(), expected.size());
      return false;
    }
  }
  if (available < 9 || std::memcmp(bytes + 6, " : ", 3) != 0) {
    Refuse(check, at + 6, "expected \" : \" after the offset field", 3);
    return false;
  }
  text.next += 9;
  return true;
}

// The dimension whose byte at `offset` the field at `field` changes, as the
// text shows it: the field of its other byte where that is at hand among
// the `take` fields being compared, else the world's other byte.
int64_t FoundDimension(const uint8_t* field, int64_t offset, uint8_t value,
                       std::span<const uint8_t> world, size_t index, size_t take) {
  const bool low = (offset - WorldLayout::kWidthOffset) % 2 == 0;
  const size_t other = low ? index + 1 : index - 1;
  const bool in_text = low ? other < take : index > 0;
  int other_value = in_text ? FieldValue(low ? field + 3 : field - 3) : -1;
  if (other_value < 0 && other < world.size()) other_value = world[other];
  const auto other_byte = static_cast<uint8_t>(other_value < 0 ? 0 : other_value);
  return low ? Dimension(value, other_byte) : Dimension(other_byte, value);
}

// The map's size cannot be edited: every block would move.
bool NoteChange(RegionCheck& check, int64_t at, int64_t offset, uint8_t old_value, uint8_t value,
                int64_t found_dimension) {
  if (offset >= WorldLayout::kWidthOffset && offset < WorldLayout::kFileHeaderSize) {
    const bool width = offset < WorldLayout::kHeightOffset;
    ShortText fault;
    Add(fault, width ? "the map's width cannot be changed, as every block would move: "
                     : "the map's height cannot be changed, as every block would move: ");
    Add(fault, "expected ");
    AddDecimal(fault, width ? ShapeOf(check).width : ShapeOf(check).height);
    Add(fault, ", found ");
    AddDecimal(fault, found_dimension);
    // Most often the region files are a dump of another world.
    Add(fault, " (a dump of another world? dump this one with kartex)");
    RefuseWith(check, at, fault);
    return false;
  }
  RecordNextChange(*check.edit, offset, old_value, value);
  ++check.changes.bytes;
  if (check.changes.first < 0) check.changes.first = offset;
  check.changes.last = offset;
  return true;
}

// The first field from `i` on that is not exactly the field of its byte. A
// field next to one that differs is looked at alone first: edits come in
// stretches, and the many-at-a-time compare pays off only over many.
size_t NextDifferingField(std::span<const uint8_t> world, const char* fields_text, size_t i,
                          size_t take) {
  if (i < take && std::memcmp(fields_text + 3 * i, kByteFields.text[world[i]].data(), 3) != 0) {
    return i;
  }
  return i + MatchingFields(world.subspan(i, take - i), fields_text + 3 * i);
}

// `count` byte fields that show the world's bytes from `offset` on.
bool CheckFields(RegionCheck& check, int64_t offset, int64_t count) {
  RegionReader& text = *check.text;
  while (count > 0) {
    if (!Going(check)) return false;
    const std::span<const uint8_t> world = CurrentBytes(*check.edit, offset);
    if (world.empty()) {
      ShortText fault;
      Add(fault, "this field's byte, at offset ");
      AddOffset(fault, offset);
      Add(fault, ", lies past ");
      AddWorldSize(fault, ShapeOf(check));
      RefuseWith(check, TextOffset(text), fault);
      return false;
    }
    size_t fields = Available(text) / 3;
    if (fields == 0) {
      fields = Fill(text, static_cast<size_t>(3 * std::min(count, kFieldsPerFill))) / 3;
      if (fields == 0) {
        Refuse(check, TextOffset(text), kExpectedField, 3);
        return false;
      }
    }
    const size_t take =
        std::min({static_cast<size_t>(std::min(count, kFieldsPerFill)), fields, world.size()});
    const auto* fields_text = reinterpret_cast<const char*>(Unread(text));
    for (size_t i = NextDifferingField(world.first(take), fields_text, 0, take); i < take;
         i = NextDifferingField(world.first(take), fields_text, i, take)) {
      // The differing field and those after it are decoded together.
      std::array<uint8_t, kFieldsPerDecode> values;
      const size_t batch = std::min(kFieldsPerDecode, take - i);
      const size_t decoded =
          DecodeFields(reinterpret_cast<const uint8_t*>(fields_text + 3 * i), batch, values.data());
      for (size_t k = 0; k < decoded; ++k, ++i) {
        if (values[k] == world[i]) continue;
        const auto* field = reinterpret_cast<const uint8_t*>(fields_text + 3 * i);
        const int64_t at = TextOffset(text) + static_cast<int64_t>(3 * i);
        const int64_t changed = offset + static_cast<int64_t>(i);
        const int64_t dimension =
            changed >= WorldLayout::kWidthOffset && changed < WorldLayout::kFileHeaderSize
                ? FoundDimension(field, changed, values[k], world, i, take)
                : 0;
        if (!NoteChange(check, at, changed, world[i], values[k], dimension)) return false;
      }
      if (decoded < batch) {
        Refuse(check, TextOffset(text) + static_cast<int64_t>(3 * i), kExpectedField, 3);
        return false;
      }
    }
    text.next += 3 * take;
    offset += static_cast<int64_t>(take);
    count -= static_cast<int64_t>(take);
  }
  return true;
}

// A dump line: offset field, 16 byte fields, the bar, and the text column,
// which is not read: it shows the same bytes, and editors re-encode those
// of 0x80 and above.
bool CheckDumpLine(RegionCheck& check, int64_t offset) {
  if (!ExpectOffsetField(check, offset) || !CheckFields(check, offset, kDumpLineBytes)) {
    return false;
  }
  RegionReader& text = *check.text;
  if (Fill(text, 2) < 2 || std::memcmp(Unread(text), " |", 2) != 0) {
    Refuse(check, TextOffset(text), "expected \" | \" and the text column after 16 byte fields", 3);
    return false;
  }
  // The column shows control bytes as spaces, so a carriage return in it is
  // a line end; the rest of a dump line, re-encoded by an editor, is far
  // shorter than this.
  const size_t available = Fill(text, 256);
  const uint8_t* rest = Unread(text);
  const auto* line_feed = static_cast<const uint8_t*>(std::memchr(rest, '\n', available));
  const size_t line = line_feed == nullptr ? available : static_cast<size_t>(line_feed - rest);
  const auto* carriage_return = static_cast<const uint8_t*>(std::memchr(rest, '\r', line));
  if (carriage_return != nullptr && carriage_return + 1 != line_feed) {
    ShortText fault;
    Add(fault, kLoneCarriageReturn);
    RefuseWith(check, TextOffset(text) + (carriage_return - rest), fault);
    return false;
  }
  SkipRestOfLine(text);
  return true;
}

// A line that starts with a byte field.
bool LooksLikeMatrixRow(RegionCheck& check) {
  return Fill(*check.text, 3) >= 3 && FieldValue(Unread(*check.text)) >= 0;
}

// A carriage return with no line feed after it: a line end of old Mac
// editors, which the layout cannot take.
bool AtLoneCarriageReturn(RegionReader& text) {
  const size_t available = Fill(text, 2);
  return available >= 1 && Unread(text)[0] == '\r' && (available == 1 || Unread(text)[1] != '\n');
}

bool ExpectLineEnd(RegionCheck& check, std::string_view expected) {
  const size_t line_end = LineEndSize(*check.text);
  if (line_end == 0) {
    if (AtLoneCarriageReturn(*check.text)) {
      ShortText fault;
      Add(fault, kLoneCarriageReturn);
      RefuseWith(check, TextOffset(*check.text), fault);
    } else {
      Refuse(check, TextOffset(*check.text), expected, 3);
    }
    return false;
  }
  TakeLineEnd(*check.text, line_end);
  return true;
}

void ExpectEnd(RegionCheck& check, std::string_view expected) {
  if (Fill(*check.text, 1) > 0) Refuse(check, TextOffset(*check.text), expected, 9);
}

void CheckHeaderRegion(RegionCheck& check) {
  for (int line = 0; line < kHeaderLines; ++line) {
    if (!CheckDumpLine(check, int64_t{line} * kDumpLineBytes)) return;
  }
  // The region ends with the offset field of block 1 and no line end; an
  // editor may have added one.
  if (!ExpectOffsetField(check, WorldLayout::kFileHeaderSize)) return;
  const size_t line_end = LineEndSize(*check.text);
  if (line_end > 0) TakeLineEnd(*check.text, line_end);
  ExpectEnd(check, "expected the end of the file after the offset field 000930");
}

// The rows a block's matrix holds, said with y counted from 0.
void AddRows(ShortText& text, int64_t rows) {
  AddDecimal(text, rows);
  Add(text, rows == 1 ? " matrix row" : " matrix rows");
  if (rows > 0) {
    Add(text, " (y = 0");
    if (rows > 1) {
      Add(text, " to ");
      AddDecimal(text, rows - 1);
    }
    Add(text, ")");
  }
}

bool CheckMatrixRow(RegionCheck& check, int64_t offset, int64_t row) {
  RegionReader& text = *check.text;
  const int64_t fields = RowFields(ShapeOf(check));
  ShortText what;
  if (fields > 0 && (LineEndSize(text) > 0 || Fill(text, 1) == 0)) {
    // The block's end came early: a row is missing.
    Add(what, "the block ends after ");
    AddDecimal(what, row);
    Add(what, row == 1 ? " matrix row, where the map has " : " matrix rows, where the map has ");
    AddRows(what, MatrixRows(ShapeOf(check)));
    RefuseWith(check, TextOffset(text), what);
    return false;
  }
  if (!CheckFields(check, offset, fields)) return false;
  // The message is made only for a row that needs it.
  const size_t line_end = LineEndSize(text);
  if (line_end > 0) {
    TakeLineEnd(text, line_end);
    return true;
  }
  if (fields > 0) {
    Add(what, "expected the line end after the ");
    AddDecimal(what, fields);
    Add(what, " byte fields of matrix row y = ");
    AddDecimal(what, row);
  } else {
    Add(what, "expected an empty matrix row, as the map has no column");
  }
  return ExpectLineEnd(check, what.view());
}

// Matrix rows past the map's last one: counted to the block's end, so the
// message can say how many the file holds.
void RefuseExtraRows(RegionCheck& check) {
  RegionReader& text = *check.text;
  const int64_t at = TextOffset(text);
  const int64_t line = text.line, line_start = text.line_start;
  int64_t rows = MatrixRows(ShapeOf(check));
  while (Fill(text, 1) > 0 && LineEndSize(text) == 0) {
    ++rows;
    SkipRestOfLine(text);
  }
  ShortText what;
  Add(what, "the block holds ");
  AddDecimal(what, rows);
  Add(what, " matrix rows, where the map has ");
  AddRows(what, MatrixRows(ShapeOf(check)));
  Add(what, ": is a row doubled?");
  text.line = line;
  text.line_start = line_start;
  if (StartFault(check, at)) Add(check.fault, what.view());
}

void CheckBlockRegion(RegionCheck& check) {
  const WorldShape& shape = ShapeOf(check);
  ShortText fault;
  if (!shape.has_header) {
    Add(fault, "the world file (");
    AddDecimal(fault, shape.length);
    Add(fault, " bytes) ends inside its file header, so it holds no block");
    RefuseWith(check, 0, fault);
    return;
  }
  const int64_t start = RegionStart(check.region, shape);
  if (start >= shape.length) {
    Add(fault, "block ");
    AddDecimal(fault, check.region);
    Add(fault, " would start at offset ");
    AddOffset(fault, start);
    Add(fault, ", at or past ");
    AddWorldSize(fault, shape);
    RefuseWith(check, 0, fault);
    return;
  }
  if (!CheckDumpLine(check, start)) return;
  const int64_t data = start + WorldLayout::kBlockHeaderSize;
  for (int64_t row = 0; row < MatrixRows(shape); ++row) {
    if (!CheckMatrixRow(check, data + row * RowFields(shape), row)) return;
  }
  // The empty line that ends the block; at the end of the file its line end
  // may be missing.
  const size_t line_end = LineEndSize(*check.text);
  if (line_end > 0) {
    TakeLineEnd(*check.text, line_end);
  } else if (Fill(*check.text, 1) > 0) {
    if (RowFields(shape) > 0 && LooksLikeMatrixRow(check)) {
      RefuseExtraRows(check);
    } else {
      Refuse(check, TextOffset(*check.text), "expected the empty line that ends the block", 9);
    }
    return;
  }
  ExpectEnd(check, "expected the end of the file after the empty line that ends the block");
}

}  // namespace

void CheckRegion(RegionCheck& check) {
  RegionReader& text = *check.text;
  if (Fill(text, 3) >= 3 && std::memcmp(Unread(text), "\xEF\xBB\xBF", 3) == 0) {
    ShortText fault;
    Add(fault, "the file starts with a UTF-8 byte order mark (EF BB BF); save it without one");
    RefuseWith(check, 0, fault);
    return;
  }
  if (check.region == 0) {
    CheckHeaderRegion(check);
  } else {
    CheckBlockRegion(check);
  }
}

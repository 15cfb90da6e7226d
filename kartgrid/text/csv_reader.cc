// The strict reading of CSV, one row at a time.
#include "kartgrid/text/csv_reader.h"

namespace {

bool RefuseStray(CsvReader& reader, std::string_view before, int c) {
  ShortText reason;
  Add(reason, before);
  AddStrayByte(reason, c, reader.cursor.line == 1 && reader.cursor.column == 1);
  return Refuse(reader.cursor, reader.fault, reason.view());
}

int DigitOf(const CsvReader& reader, int c) {
  if (reader.hex) return HexValue(c);
  return c >= '0' && c <= '9' ? c - '0' : -1;
}

// One cell, up to the byte after it.
bool ReadCell(CsvReader& reader, uint8_t& value) {
  TextCursor& cursor = reader.cursor;
  const int base = reader.hex ? 16 : 10;
  int number = 0, digits = 0;
  const int64_t column = cursor.column;
  for (int digit = DigitOf(reader, Peek(cursor)); digit >= 0;
       digit = DigitOf(reader, Peek(cursor))) {
    Take(cursor);
    number = number * base + digit;
    ++digits;
    if (number > 255) {
      return Refuse(TextPlace{cursor.line, column}, reader.fault, "a cell greater than 255");
    }
  }
  if (digits == 0) {
    const int c = Peek(cursor);
    if (c == ',' || c == '\n' || c == '\r' || c < 0) {
      return Refuse(cursor, reader.fault, "an empty cell");
    }
    return RefuseStray(reader, reader.hex ? "a hexadecimal cell, not " : "a decimal cell, not ", c);
  }
  value = static_cast<uint8_t>(number);
  return true;
}

// The cells of the row that stand whole in the buffer, read straight from
// it: up to three decimal or two hexadecimal digits, then a comma or the
// line's end. At anything else (a fault, a longer cell, the buffer's end, a
// full row) it stops before that cell, for the byte-at-a-time reading to
// take it or name the fault. True when it took the row's line end.
template <unsigned kBase>
const uint8_t* TakeCells(const uint8_t* p, const uint8_t* end, std::span<uint8_t> cells,
                         size_t& count, bool& row_ended) {
  const std::array<uint8_t, 256>& digit =
      kBase == 16 ? kHexDigitValues.value : kDecimalDigitValues.value;
  constexpr size_t kMostDigits = kBase == 16 ? 2 : 3;
  // Kept apart from the reader, so its stores cannot make the compiler
  // read the reader's fields again for every cell.
  size_t taken_cells = count;
  uint8_t* const out = cells.data();
  const size_t room = cells.size();
  // Five bytes hold the longest cell and a CR LF.
  while (taken_cells < room && end - p >= 5) {
    unsigned value = digit[p[0]];
    if (value == kNoDigit) break;
    size_t digits = 1;
    while (digits < kMostDigits && digit[p[digits]] != kNoDigit) {
      value = value * kBase + digit[p[digits]];
      ++digits;
    }
    if (value > 255 || digit[p[digits]] != kNoDigit) break;
    const uint8_t after = p[digits];
    size_t taken = digits + 1;
    if (after == '\r' && p[digits + 1] == '\n') {
      taken = digits + 2;
    } else if (after != ',' && after != '\n') {
      break;
    }
    out[taken_cells++] = static_cast<uint8_t>(value);
    p += taken;
    if (after != ',') {
      row_ended = true;
      break;
    }
  }
  count = taken_cells;
  return p;
}

bool TakeCellsInBuffer(CsvReader& reader, std::span<uint8_t> cells, size_t& count) {
  PictureInput& input = reader.cursor.input;
  const uint8_t* const start = input.buffer.data() + input.next;
  const uint8_t* const end = input.buffer.data() + input.end;
  bool row_ended = false;
  const uint8_t* const p = reader.hex ? TakeCells<16>(start, end, cells, count, row_ended)
                                      : TakeCells<10>(start, end, cells, count, row_ended);
  input.next += static_cast<size_t>(p - start);
  if (row_ended) {
    ++reader.cursor.line;
    reader.cursor.column = 1;
  } else {
    reader.cursor.column += p - start;
  }
  return row_ended;
}

}  // namespace

void StartCsv(CsvReader& reader, FileHandle file, bool hex) {
  reader = {};
  StartPictureInput(reader.cursor.input, file);
  reader.hex = hex;
}

RowRead NextCsvRow(CsvReader& reader, std::span<uint8_t> cells, size_t& count) {
  TextCursor& cursor = reader.cursor;
  const int first = Peek(cursor);
  if (cursor.input.error != 0) return RowRead::kFailed;
  if (first < 0) {
    if (reader.rows > 0) return RowRead::kEnd;
    Refuse(cursor, reader.fault, "no rows: the file is empty");
    return RowRead::kRefused;
  }
  if (first == '\n' || first == '\r') {
    Refuse(cursor, reader.fault, "an empty line");
    return RowRead::kRefused;
  }
  const int64_t line = cursor.line;
  count = 0;
  for (;;) {
    if (TakeCellsInBuffer(reader, cells, count)) break;
    uint8_t value = 0;
    const TextPlace cell = PlaceOf(cursor);
    if (!ReadCell(reader, value)) {
      return cursor.input.error != 0 ? RowRead::kFailed : RowRead::kRefused;
    }
    if (count == cells.size()) {
      ShortText reason;
      Add(reason, "more than ");
      AddDecimal(reason, static_cast<int64_t>(cells.size()));
      Add(reason, " cells in a row, more than fit on the map");
      Refuse(cell, reader.fault, reason.view());
      return RowRead::kRefused;
    }
    cells[count++] = value;
    const int c = Peek(cursor);
    if (c == ',') {
      Take(cursor);
      continue;
    }
    if (c == '\r') {
      Take(cursor);
      if (Peek(cursor) != '\n') {
        --cursor.column;
        Refuse(cursor, reader.fault, "a CR without its LF");
        return RowRead::kRefused;
      }
    }
    if (c == '\r' || c == '\n') {
      Take(cursor);
      break;
    }
    if (cursor.input.error != 0) return RowRead::kFailed;
    if (c < 0) break;
    RefuseStray(reader, "a comma or the line's end, not ", c);
    return RowRead::kRefused;
  }
  ++reader.rows;
  if (reader.rows == 1) reader.width = count;
  if (count != reader.width) {
    reader.fault.line = line;
    reader.fault.column = 1;
    reader.fault.reason = {};
    Add(reader.fault.reason, "a row of ");
    AddDecimal(reader.fault.reason, static_cast<int64_t>(count));
    Add(reader.fault.reason, " cells; the first row has ");
    AddDecimal(reader.fault.reason, static_cast<int64_t>(reader.width));
    return RowRead::kRefused;
  }
  return RowRead::kRow;
}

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

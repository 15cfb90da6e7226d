// The strict reading of an area's JSON, token by token.
#include "kartgrid/text/json_reader.h"

#include <array>
#include <string_view>

namespace {

void SkipSpace(TextCursor& cursor) {
  for (int c = Peek(cursor); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = Peek(cursor)) {
    Take(cursor);
  }
}

// Peek gives -1 for a failed read as well as for the end, so the fault may then blame the end of
// the file: callers look at the input's error before they use it.
bool RefuseStray(JsonReader& reader, std::string_view wanted, int c) {
  ShortText reason;
  Add(reason, wanted);
  Add(reason, ", not ");
  AddStrayByte(reason, c, reader.cursor.line == 1 && reader.cursor.column == 1);
  return Refuse(reader.cursor, reader.fault, reason.view());
}

bool Expect(JsonReader& reader, char wanted) {
  SkipSpace(reader.cursor);
  const int c = Peek(reader.cursor);
  if (c == wanted) {
    Take(reader.cursor);
    return true;
  }
  const char quoted[3] = {'\'', wanted, '\''};
  ShortText what;
  // JSON's strings take double quotes alone.
  Add(what, wanted == '"' ? std::string_view{"a double quote (\")"} : std::string_view{quoted, 3});
  return RefuseStray(reader, what.view(), c);
}

// A string of plain characters, up to 16, into `text`.
bool ReadString(JsonReader& reader, std::array<char, 16>& text, size_t& size) {
  if (!Expect(reader, '"')) return false;
  TextCursor& cursor = reader.cursor;
  size = 0;
  for (int c = Peek(cursor); c != '"'; c = Peek(cursor)) {
    if (c == '\\') return Refuse(cursor, reader.fault, "an escape, which this file never needs");
    // Control bytes and the -1 of the input's end are both below a space, so an unclosed string
    // stops here instead of looping.
    if (c < ' ') return RefuseStray(reader, "the string's closing quote", c);
    if (size == text.size()) return Refuse(cursor, reader.fault, "a string longer than any key");
    text[size++] = static_cast<char>(Take(cursor));
  }
  Take(cursor);
  return true;
}

// A non-negative integer of at most `most`, no fraction or exponent.
bool ReadInteger(JsonReader& reader, int64_t most, int64_t& value) {
  SkipSpace(reader.cursor);
  TextCursor& cursor = reader.cursor;
  const TextPlace start = PlaceOf(cursor);
  int c = Peek(cursor);
  if (c < '0' || c > '9') return RefuseStray(reader, "an integer", c);
  value = 0;
  int digits = 0;
  for (; c >= '0' && c <= '9'; c = Peek(cursor)) {
    // Tested before the next digit is taken: "0" alone passes, while in "05" the 5 arrives with
    // one digit read and a value of 0.
    if (digits == 1 && value == 0) {
      return Refuse(start, reader.fault, "a number with a leading zero");
    }
    Take(cursor);
    value = value * 10 + (c - '0');
    ++digits;
    // Checked after every digit, so the value cannot overflow however long the number: with a
    // limit of 255, "2560" goes 2, 25, 256 and is refused there.
    if (value > most) {
      ShortText reason;
      Add(reason, "a number greater than ");
      AddDecimal(reason, most);
      return Refuse(start, reader.fault, reason.view());
    }
  }
  if (c == '.' || c == 'e' || c == 'E') {
    return Refuse(cursor, reader.fault, "a fraction or exponent: cells are integers");
  }
  return true;
}

// The outer keys after "world", so `kKeys[n]` is entry n + 1 of `outer` in ReadJsonHead.
constexpr std::string_view kKeys[] = {"block", "x", "y", "width", "height", "rows"};

// The key `wanted`, then its colon. One found out of its place is named
// as missing or repeated.
bool ExpectKey(JsonReader& reader, std::string_view wanted, std::span<const std::string_view> keys,
               size_t index) {
  SkipSpace(reader.cursor);
  const TextPlace start = PlaceOf(reader.cursor);
  std::array<char, 16> text{};
  size_t size = 0;
  if (!ReadString(reader, text, size)) return false;
  const std::string_view key{text.data(), size};
  if (key != wanted) {
    ShortText reason;
    bool earlier = false;
    // The `index` entries before the wanted one have been read already. With "x" wanted, a second
    // "block" is reported as repeated, but "y" as "x" missing.
    for (size_t i = 0; i < index; ++i) earlier = earlier || keys[i] == key;
    if (earlier) {
      Add(reason, "the key \"");
      Add(reason, key);
      Add(reason, "\" again");
    } else {
      Add(reason, "the key \"");
      Add(reason, wanted);
      Add(reason, "\" is missing here (found \"");
      Add(reason, key);
      Add(reason, "\")");
    }
    return Refuse(start, reader.fault, reason.view());
  }
  return Expect(reader, ':');
}

// ReadInteger holds the number to `most`, which must fit an int32_t for the cast below; the lower
// bound is added here.
bool ReadDimension(JsonReader& reader, int64_t least, int64_t most, int32_t& value) {
  SkipSpace(reader.cursor);
  const TextPlace start = PlaceOf(reader.cursor);
  int64_t number = 0;
  if (!ReadInteger(reader, most, number)) return false;
  if (number < least) {
    ShortText reason;
    Add(reason, "a number of at least ");
    AddDecimal(reason, least);
    return Refuse(start, reader.fault, reason.view());
  }
  value = static_cast<int32_t>(number);
  return true;
}

// Without `hex` only a bare integer passes, and with it only a quoted string, so cells in the
// other form are refused, not misread.
bool ReadCell(JsonReader& reader, uint8_t& value) {
  SkipSpace(reader.cursor);
  TextCursor& cursor = reader.cursor;
  const TextPlace start = PlaceOf(cursor);
  if (!reader.hex) {
    int64_t number = 0;
    if (Peek(cursor) == '"') {
      return Refuse(cursor, reader.fault, "a string: cells are numbers (hex cells need --hex)");
    }
    if (!ReadInteger(reader, 255, number)) return false;
    value = static_cast<uint8_t>(number);
    return true;
  }
  if (Peek(cursor) != '"') {
    return RefuseStray(reader, "a string of hexadecimal digits (--hex)", Peek(cursor));
  }
  Take(cursor);
  int number = 0, digits = 0;
  // A third digit is refused where it stands, so no run of digits can
  // outgrow the number.
  for (int digit = HexValue(Peek(cursor)); digit >= 0 && digits < 3;
       digit = HexValue(Peek(cursor))) {
    Take(cursor);
    number = number * 16 + digit;
    ++digits;
  }
  // The loop takes a third digit only to detect it: "0A" ends with 2 digits and the value 10,
  // "0AB" with 3, and is refused at the cell's opening quote.
  if (digits == 0 || digits > 2) {
    return Refuse(start, reader.fault, "a cell of one or two hexadecimal digits");
  }
  if (Peek(cursor) != '"') return RefuseStray(reader, "the cell's closing quote", Peek(cursor));
  Take(cursor);
  value = static_cast<uint8_t>(number);
  return true;
}

// Cells of the row from `i` on that stand whole in the buffer, each after
// its comma, read straight from it: "[1,2,3]" as export writes it, with
// no space. It stops before the first cell that is anything else (spaces,
// a fault, the buffer's end), for the token by token reading to take it or
// name the fault; returns the index of that cell.
size_t TakeCellsInBuffer(JsonReader& reader, std::span<uint8_t> cells, size_t i, size_t width) {
  PictureInput& input = reader.cursor.input;
  const uint8_t* const start = input.buffer.data() + input.next;
  const uint8_t* const end = input.buffer.data() + input.end;
  const std::array<uint8_t, 256>& digit =
      reader.hex ? kHexDigitValues.value : kDecimalDigitValues.value;
  // Apart from the reader, so no store of a cell makes it read again.
  const bool hex = reader.hex;
  uint8_t* const out = cells.data();
  // `p` moves only past whole cells, so a break in the middle of one leaves its comma unread for
  // the slower path.
  const uint8_t* p = start;
  // Six bytes hold a comma, the longest cell and the byte after it.
  for (; i < width && end - p >= 6; ++i) {
    const uint8_t* cell = p;
    if (i > 0 && *cell++ != ',') break;
    unsigned value = 0;
    size_t digits = 0;
    if (hex) {
      if (*cell++ != '"') break;
      while (digits < 2 && digit[cell[digits]] != kNoDigit)
        value = value * 16 + digit[cell[digits++]];
      if (digits == 0 || cell[digits] != '"') break;
      cell += digits + 1;
    } else {
      while (digits < 3 && digit[cell[digits]] != kNoDigit)
        value = value * 10 + digit[cell[digits++]];
      const uint8_t after = cell[digits];
      // Three digits reach at most 999, so the range is tested once at the end. 300, 05, 1.5 and
      // 1234 all break here and are read again by ReadInteger, which words the refusal. A space or
      // ']' after the cell is no obstacle: the next step deals with it.
      if (digits == 0 || value > 255 || (cell[0] == '0' && digits > 1) ||
          digit[after] != kNoDigit || after == '.' || after == 'e' || after == 'E') {
        break;
      }
      cell += digits;
    }
    out[i] = static_cast<uint8_t>(value);
    p = cell;
  }
  // No line end is among the bytes taken here, so only the column moves and the line stays right.
  input.next += static_cast<size_t>(p - start);
  reader.cursor.column += p - start;
  return i;
}

}  // namespace

// Replaces the whole input, so a caller that has already read the start of the file must put its
// own input in after this call, as ImportAreaText does.
void StartJson(JsonReader& reader, FileHandle file, bool hex) {
  reader = {};
  StartPictureInput(reader.cursor.input, file);
  reader.hex = hex;
}

bool ReadJsonHead(JsonReader& reader) {
  constexpr std::string_view kWorldKeys[] = {"width", "height"};
  PictureRecord& record = reader.record;
  const std::string_view outer[] = {"world", "block", "x", "y", "width", "height", "rows"};
  int64_t block = 0;
  TextPlace block_place;
  // The chain runs left to right and stops at the first failure, leaving that step's fault in
  // place. The parenthesised steps note where a value begins, past any whitespace, and yield true
  // to go on. The final '[' opens the rows, where NextJsonRow starts. Origins count from 0 and so
  // stop at 32766; whether the area fits the map is left to the caller.
  const bool read = Expect(reader, '{') && ExpectKey(reader, "world", outer, 0) &&
                    (SkipSpace(reader.cursor), reader.world_place = PlaceOf(reader.cursor), true) &&
                    Expect(reader, '{') && ExpectKey(reader, "width", kWorldKeys, 0) &&
                    ReadDimension(reader, 1, 32767, record.world_width) && Expect(reader, ',') &&
                    ExpectKey(reader, "height", kWorldKeys, 1) &&
                    ReadDimension(reader, 1, 32767, record.world_height) && Expect(reader, '}') &&
                    Expect(reader, ',') && ExpectKey(reader, kKeys[0], outer, 1) &&
                    (SkipSpace(reader.cursor), block_place = PlaceOf(reader.cursor), true) &&
                    ReadInteger(reader, 14, block) && Expect(reader, ',') &&
                    ExpectKey(reader, kKeys[1], outer, 2) &&
                    (SkipSpace(reader.cursor), reader.area_place = PlaceOf(reader.cursor), true) &&
                    ReadDimension(reader, 0, 32766, record.area.x) && Expect(reader, ',') &&
                    ExpectKey(reader, kKeys[2], outer, 3) &&
                    ReadDimension(reader, 0, 32766, record.area.y) && Expect(reader, ',') &&
                    ExpectKey(reader, kKeys[3], outer, 4) &&
                    ReadDimension(reader, 1, 32767, record.area.width) && Expect(reader, ',') &&
                    ExpectKey(reader, kKeys[4], outer, 5) &&
                    ReadDimension(reader, 1, 32767, record.area.height) && Expect(reader, ',') &&
                    ExpectKey(reader, kKeys[5], outer, 6) && Expect(reader, '[');
  // `block` is also 0 when the chain stopped before it, so `read` is tested first to keep the
  // earlier fault.
  if (read && block == 0) return Refuse(block_place, reader.fault, "block 0: blocks are 1 to 14");
  record.block = static_cast<int>(block);
  return read;
}

// Call it after ReadJsonHead has succeeded, with room in `cells` for the record's width.
// `reader.rows` counts the finished rows and decides what may come next: another row while it is
// below the height, otherwise only the closing of the array, the object and the file.
RowRead NextJsonRow(JsonReader& reader, std::span<uint8_t> cells) {
  // The helpers answer false for a read failure and for a refusal alike; the input's error tells
  // the two apart.
  const auto failed = [&reader] {
    return reader.cursor.input.error != 0 ? RowRead::kFailed : RowRead::kRefused;
  };
  TextCursor& cursor = reader.cursor;
  SkipSpace(cursor);
  if (reader.rows_ended) return RowRead::kEnd;
  const bool more_rows = reader.rows < reader.record.area.height;
  if (!more_rows || Peek(cursor) == ']') {
    if (!more_rows && Peek(cursor) == ',') {
      Refuse(cursor, reader.fault, "more rows than its height says");
      return RowRead::kRefused;
    }
    if (more_rows) {
      ShortText reason;
      Add(reason, "the rows end after ");
      AddDecimal(reason, reader.rows);
      Add(reason, " of the ");
      AddDecimal(reason, reader.record.area.height);
      Add(reason, " its height says");
      Refuse(cursor, reader.fault, reason.view());
      return RowRead::kRefused;
    }
    if (!Expect(reader, ']') || !Expect(reader, '}')) return failed();
    SkipSpace(cursor);
    if (Peek(cursor) >= 0) {
      RefuseStray(reader, "the end of the file after the object", Peek(cursor));
      return failed();
    }
    // Peek's -1 may be a failed read, so the end counts only once the input shows no error.
    if (cursor.input.error != 0) return RowRead::kFailed;
    reader.rows_ended = true;
    return RowRead::kEnd;
  }
  if (reader.rows > 0 && !Expect(reader, ',')) return failed();
  if (!Expect(reader, '[')) return failed();
  const auto width = static_cast<size_t>(reader.record.area.width);
  // Each pass reads one cell token by token, then returns to the fast path at the next. In "[1,
  // 2,3]" the fast path takes 1 and stops before the comma that a space follows; ReadCell takes 2,
  // and the fast path resumes at ",3" if enough bytes are buffered.
  for (size_t i = TakeCellsInBuffer(reader, cells, 0, width); i < width;
       i = TakeCellsInBuffer(reader, cells, i + 1, width)) {
    if (i > 0) {
      SkipSpace(cursor);
      if (Peek(cursor) == ']') {
        ShortText reason;
        Add(reason, "a row of ");
        AddDecimal(reason, static_cast<int64_t>(i));
        Add(reason, " cells; its width says ");
        AddDecimal(reason, static_cast<int64_t>(width));
        Refuse(cursor, reader.fault, reason.view());
        return RowRead::kRefused;
      }
      if (!Expect(reader, ',')) return failed();
    }
    if (!ReadCell(reader, cells[i])) return failed();
  }
  SkipSpace(cursor);
  // Tested before the closing bracket is expected, so that a row too long is reported with its
  // width and not just as a stray comma.
  if (Peek(cursor) == ',') {
    ShortText reason;
    Add(reason, "a row of more cells than its width ");
    AddDecimal(reason, static_cast<int64_t>(width));
    Refuse(cursor, reader.fault, reason.view());
    return RowRead::kRefused;
  }
  if (!Expect(reader, ']')) return failed();
  ++reader.rows;
  return RowRead::kRow;
}

// CSV and JSON of an area, written row by row from the world's bytes.
#include "kartgrid/text/area_text.h"

#include <algorithm>
#include <string_view>

#include "common/hex_forms.h"
#include "kartgrid/world_file.h"

namespace {

// Every byte's cell, decimal and hexadecimal, ready to be copied.
struct CellTable {
  // Four characters fit the longest form, a quoted hexadecimal cell; `size` says how many count.
  std::array<std::array<char, 4>, 256> text{};
  std::array<uint8_t, 256> size{};
};

// Forms all 256 cells once, so the row loop copies and never divides. Decimal cells carry no
// leading zeros, which the JSON reader would refuse: 207 gives '2', then 207 / 10 % 10 = '0', then
// '7', while 45 gives only '4' and '5'. `quoted` matters only with `hex`.
CellTable MakeCells(bool hex, bool quoted) {
  CellTable table;
  for (int value = 0; value < 256; ++value) {
    std::array<char, 4>& cell = table.text[static_cast<size_t>(value)];
    uint8_t size = 0;
    if (hex) {
      if (quoted) cell[size++] = '"';
      cell[size++] = kHexDigits[value >> 4];
      cell[size++] = kHexDigits[value & 15];
      if (quoted) cell[size++] = '"';
    } else {
      if (value >= 100) cell[size++] = static_cast<char>('0' + value / 100);
      if (value >= 10) cell[size++] = static_cast<char>('0' + value / 10 % 10);
      cell[size++] = static_cast<char>('0' + value % 10);
    }
    table.size[static_cast<size_t>(value)] = size;
  }
  return table;
}

void PutRow(TextOutput& out, const CellTable& cells, std::span<const uint8_t> row) {
  // A row's cells take at most 5 characters each: put through in pieces
  // that fit the buffer.
  constexpr size_t kPiece = 4096;
  for (size_t start = 0; start < row.size(); start += kPiece) {
    const size_t end = std::min(row.size(), start + kPiece);
    // The flush has to leave room for a full piece, 4096 * 5 = 20480 characters, for nothing below
    // checks the buffer again.
    if (out.used + (end - start) * 5 > out.buffer.size()) FlushText(out);
    char* at = out.buffer.data() + out.used;
    for (size_t i = start; i < end; ++i) {
      if (i > 0) *at++ = ',';
      const uint8_t value = row[i];
      const std::array<char, 4>& cell = cells.text[value];
      // All four characters are copied whatever the cell's length, and the next cell overwrites
      // the surplus; the 5 characters counted for each cell cover the surplus of the last.
      std::copy_n(cell.data(), 4, at);
      at += cells.size[value];
    }
    out.used = static_cast<size_t>(at - out.buffer.data());
  }
}

void PutField(TextOutput& out, std::string_view name, int64_t value) {
  Put(out, ", \"");
  Put(out, name);
  Put(out, "\": ");
  PutDecimal(out, value);
}

// The keys stand in the one order ReadJsonHead accepts, so a change here needs the same change
// there.
void PutJsonHead(const AreaTextJob& job, TextOutput& out) {
  Put(out, "{\"world\": {\"width\": ");
  PutDecimal(out, job.map.width);
  Put(out, ", \"height\": ");
  PutDecimal(out, job.map.height);
  Put(out, "}");
  PutField(out, "block", job.block);
  PutField(out, "x", job.area.x);
  PutField(out, "y", job.area.y);
  PutField(out, "width", job.area.width);
  PutField(out, "height", job.area.height);
  Put(out, ",\n\"rows\": [\n");
}

}  // namespace

uint8_t WriteAreaText(const AreaTextJob& job, TextOutput& out, SystemFailure& failure) {
  const bool json = job.form == AreaTextForm::kJson;
  const CellTable cells = MakeCells(job.hex, json);
  if (json) PutJsonHead(job, out);
  // Room for the rows read at once: one, or as many whole rows of the map
  // as the buffer holds.
  std::array<uint8_t, 64 * 1024> bytes;
  const auto width = static_cast<size_t>(job.area.width);
  const bool whole_rows = job.area.width == job.map.width;
  // Only rows as wide as the map lie end to end in the world and can share a read: at width 1000,
  // 65536 / 1000 gives 65 rows. A narrower area needs a new offset for each row.
  const int32_t rows_at_once =
      whole_rows ? static_cast<int32_t>(std::max<size_t>(1, bytes.size() / width)) : 1;
  for (int32_t y = 0; y < job.area.height;) {
    const int32_t rows = std::min(rows_at_once, job.area.height - y);
    const size_t count = std::min(bytes.size(), width * static_cast<size_t>(rows));
    const int64_t offset = PointOffsetOf(job.map, job.block, job.area.x, job.area.y + y);
    // A row wider than the buffer is read in parts.
    for (size_t done = 0; done < width * static_cast<size_t>(rows);) {
      const size_t part = std::min(count, width * static_cast<size_t>(rows) - done);
      const uint8_t read = ReadWorldAt(job.world, offset + static_cast<int64_t>(done),
                                       {bytes.data(), part}, failure);
      if (read != 0) return read;
      for (size_t at = 0; at < part;) {
        // `done + at` counts bytes from the start of this run, so the remainder is the column: 0
        // opens a row, and more than 0 continues one split between reads, whose joining comma
        // PutRow leaves out.
        const size_t in_row = (done + at) % width;
        const size_t take = std::min(part - at, width - in_row);
        if (in_row == 0 && json) Put(out, y == 0 && done + at == 0 ? "[" : ",\n[");
        if (in_row > 0) PutChar(out, ',');
        PutRow(out, cells, {bytes.data() + at, take});
        if (in_row + take == width) PutChar(out, json ? ']' : '\n');
        at += take;
      }
      done += part;
      // A failed write is not this function's answer: it returns 0, and the caller finds the error
      // in `out.error`.
      if (out.error != 0) return 0;
    }
    y += rows;
  }
  if (json) Put(out, "\n]}\n");
  return 0;
}

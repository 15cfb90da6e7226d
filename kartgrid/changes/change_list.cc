// The change list's lines, written and read back field by field.
#include "kartgrid/changes/change_list.h"

namespace {

void PutTab(TextOutput& out) { PutChar(out, '\t'); }

// Each number brings its own tab in front, so this appends to a line already begun and leaves no
// tab at the end. TakeSize reads the three back in the same order.
void PutSize(TextOutput& out, const WorldSize& world) {
  PutTab(out);
  PutDecimal(out, world.width);
  PutTab(out);
  PutDecimal(out, world.height);
  PutTab(out);
  PutDecimal(out, world.size);
}

// The fields of a line, taken one at a time; `column` is that of the field
// last taken.
struct Fields {
  std::string_view line;
  // Index where the next field starts. Once the last field is taken it is one past the line's
  // size, so `ended` must be tested before it is used.
  size_t next = 0;
  size_t column = 1;
  bool ended = false;
};

// Splits at tabs only, so an empty line is one empty field and a tab at the end is followed by one
// more empty field. The first call on a line therefore succeeds. On false, `field` and `column`
// keep what they had.
bool NextField(Fields& fields, std::string_view& field) {
  if (fields.ended) return false;
  fields.column = fields.next + 1;
  // Fields are a few bytes long: a loop finds the tab sooner than a call.
  size_t end = fields.next;
  while (end < fields.line.size() && fields.line[end] != '\t') ++end;
  field = fields.line.substr(fields.next, end - fields.next);
  fields.ended = end == fields.line.size();
  fields.next = end + 1;
  return true;
}

// Returns false in every case, so a reader can return its result directly. The reason is cleared
// first, so a second call replaces an earlier fault. At most 40 bytes of the refused field are
// quoted, and an empty field is not quoted at all.
bool Fault(LineFault& fault, size_t column, std::string_view reason, std::string_view field = {}) {
  fault.column = column;
  fault.reason = {};
  Add(fault.reason, reason);
  if (!field.empty()) {
    Add(fault.reason, ", not \"");
    Add(fault.reason, field.substr(0, 40));
    Add(fault.reason, "\"");
  }
  return false;
}

// The next field as a decimal number of 0 to `most`, no sign, no leading zero.
bool TakeNumber(Fields& fields, int64_t most, std::string_view what, int64_t& value,
                LineFault& fault) {
  std::string_view field;
  if (!NextField(fields, field)) {
    ShortText reason;
    Add(reason, "the line ends where ");
    Add(reason, what);
    Add(reason, " should follow");
    // The column just past the line's last byte, where the missing field would have been.
    return Fault(fault, fields.line.size() + 1, reason.view());
  }
  // "0" passes, while "" and "07" do not.
  bool ok = !field.empty() && (field.size() == 1 || field[0] != '0');
  value = 0;
  // Checked digit by digit: a number past `most` never wraps into range.
  for (const char c : field) {
    // Tests value * 10 + digit <= most without computing the left side, which could overflow. With
    // `most` 15 and value 1, the digit 5 gives (15 - 5) / 10 = 1 and passes, but 6 gives 9 / 10 =
    // 0 and fails. Division truncates toward zero, so `most` has to be at least 9; the smallest
    // passed here is 15.
    ok = ok && c >= '0' && c <= '9' && value <= (most - (c - '0')) / 10;
    if (ok) value = value * 10 + (c - '0');
  }
  if (!ok) {
    ShortText reason;
    Add(reason, what);
    Add(reason, " is a decimal number of 0 to ");
    AddDecimal(reason, most);
    return Fault(fault, fields.column, reason.view(), field);
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool TakeHexByte(Fields& fields, std::string_view what, uint8_t& value, LineFault& fault) {
  std::string_view field;
  if (!NextField(fields, field)) {
    ShortText reason;
    Add(reason, "the line ends where ");
    Add(reason, what);
    Add(reason, " should follow");
    return Fault(fault, fields.line.size() + 1, reason.view());
  }
  // The length is tested first because the two digits are then read by index.
  if (field.size() != 2 || HexDigit(field[0]) < 0 || HexDigit(field[1]) < 0) {
    ShortText reason;
    Add(reason, what);
    Add(reason, " is two hexadecimal digits");
    return Fault(fault, fields.column, reason.view(), field);
  }
  // The first digit is the high one: "4a" gives 4 * 16 + 10 = 74.
  value = static_cast<uint8_t>(HexDigit(field[0]) * 16 + HexDigit(field[1]));
  return true;
}

bool ExpectEnd(Fields& fields, LineFault& fault) {
  if (fields.ended) return true;
  // `next` is the index after the tab that follows the last field taken, so as a column counted
  // from 1 it names that tab. A lone tab at the end of a line is refused here too.
  return Fault(fault, fields.next, "more fields than a change has");
}

bool TakeSize(Fields& fields, WorldSize& world, LineFault& fault) {
  // && stops at the first field refused, so `fault` describes the leftmost one.
  return TakeNumber(fields, 32767, "a width", world.width, fault) &&
         TakeNumber(fields, 32767, "a height", world.height, fault) &&
         TakeNumber(fields, INT64_MAX / 2, "a size", world.size, fault);
}

// A block number up to this can be multiplied by 32 and still fit in int64_t.
constexpr int64_t kMostBlock = INT64_MAX / 32;

}  // namespace

// The caller picks the magic. ReadChangeHead accepts kChangeListMagic alone, so a list headed with
// kChangeStatMagic is refused when read back.
void PutChangeHead(TextOutput& out, std::string_view magic, const ChangeListHead& head) {
  Put(out, magic);
  PutTab(out);
  PutDecimal(out, kChangeListVersion);
  PutTab(out);
  PutHexByte(out, head.mask);
  PutSize(out, head.old_world);
  PutSize(out, head.new_world);
  PutChar(out, '\n');
}

// The first three kinds write only their place and break to the shared tail, which adds the two
// bytes and the line end. kOnly has no bytes, so it ends its own line and returns.
void PutChange(TextOutput& out, const Change& change) {
  switch (change.kind) {
    case Change::Kind::kFileHeader:
      Put(out, "file\t");
      PutDecimal(out, change.offset);
      break;
    case Change::Kind::kBlockHeader:
      PutDecimal(out, change.block);
      Put(out, "\theader\t");
      PutDecimal(out, change.offset);
      break;
    case Change::Kind::kPoint:
      PutDecimal(out, change.block);
      PutTab(out);
      PutDecimal(out, change.x);
      PutTab(out);
      PutDecimal(out, change.y);
      break;
    case Change::Kind::kOnly:
      PutDecimal(out, change.block);
      Put(out, change.only_new ? "\tonly\tnew\n" : "\tonly\told\n");
      return;
  }
  PutTab(out);
  PutHexByte(out, change.old_value);
  PutTab(out);
  PutHexByte(out, change.new_value);
  PutChar(out, '\n');
}

bool ReadChangeHead(std::string_view line, ChangeListHead& head, LineFault& fault) {
  Fields fields{line};
  std::string_view field;
  NextField(fields, field);
  if (field != kChangeListMagic) {
    return Fault(fault, 1,
                 "not a change list of kartgrid diff (its first field is not "
                 "\"kartgrid-diff\")");
  }
  int64_t version = 0;
  if (!TakeNumber(fields, 999, "the version", version, fault)) return false;
  // Any number up to 999 is read first, so that another version gets a reason of its own instead
  // of one about malformed digits.
  if (version != kChangeListVersion) {
    return Fault(fault, fields.column, "a version of the change list other than 1");
  }
  return TakeHexByte(fields, "the mask", head.mask, fault) &&
         TakeSize(fields, head.old_world, fault) && TakeSize(fields, head.new_world, fault) &&
         ExpectEnd(fields, fault);
}

bool ReadChange(std::string_view line, Change& change, LineFault& fault) {
  // Members that the line's kind does not use stay zero. After a refusal `change` may be partly
  // filled.
  change = {};
  Fields fields{line};
  std::string_view field;
  NextField(fields, field);
  if (field == "file") {
    change.kind = Change::Kind::kFileHeader;
    if (!TakeNumber(fields, 2351, "the file header's offset", change.offset, fault)) return false;
    change.offset_column = fields.column;
  } else {
    // The first field is parsed as a line of its own, to reuse TakeNumber. Its columns and reason
    // would not suit the whole line, so the Fault call below replaces both.
    Fields block_field{field};
    if (!TakeNumber(block_field, kMostBlock, "a block", change.block, fault) || change.block == 0) {
      return Fault(fault, 1, "a line begins with \"file\" or a block of 1 or more", field);
    }
    std::string_view kind;
    // Looks at the second field on a copy, since it may be a word or already the x of a point.
    // Only a word moves `fields` forward; otherwise TakeNumber below takes the same field again as
    // x.
    Fields peek = fields;
    NextField(peek, kind);
    if (kind == "only") {
      fields = peek;
      change.kind = Change::Kind::kOnly;
      if (!NextField(fields, field) || (field != "old" && field != "new")) {
        return Fault(fault, fields.column, "\"only\" is followed by \"old\" or \"new\"", field);
      }
      change.only_new = field == "new";
      return ExpectEnd(fields, fault);
    }
    if (kind == "header") {
      fields = peek;
      change.kind = Change::Kind::kBlockHeader;
      if (!TakeNumber(fields, 15, "a block header's index", change.offset, fault)) return false;
    } else {
      change.kind = Change::Kind::kPoint;
      // The head's sizes are not known here, so this is the last column of the widest map TakeSize
      // accepts, 32767 points, not of the map at hand.
      if (!TakeNumber(fields, 32766, "x", change.x, fault)) return false;
      change.x_column = fields.column;
      if (!TakeNumber(fields, 32766, "y", change.y, fault)) return false;
      change.y_column = fields.column;
    }
  }
  // Shared by every kind but "only", which has returned above.
  return TakeHexByte(fields, "the old byte", change.old_value, fault) &&
         TakeHexByte(fields, "the new byte", change.new_value, fault) && ExpectEnd(fields, fault);
}

// Bytes that do not belong, named for the messages.
#include "kartgrid/text/text_cursor.h"

#include "common/hex_forms.h"

void AddStrayByte(ShortText& text, int c, bool at_start) {
  // An editor's UTF-8 byte order mark, EF BB BF: the files hold ASCII only.
  if (at_start && c == 0xEF) {
    Add(text, "a byte order mark (EF BB BF): save the file without one");
    return;
  }
  switch (c) {
    case -1:
      Add(text, "the end of the file");
      return;
    case '+':
    case '-':
      Add(text, "a sign");
      return;
    case '.':
      Add(text, "a fraction");
      return;
    case '"':
      Add(text, "a quote");
      return;
    case '\'':
      Add(text, "a single quote");
      return;
    case ' ':
      Add(text, "a space");
      return;
    case '\t':
      Add(text, "a tab");
      return;
    case '\r':
      Add(text, "a CR without its LF");
      return;
    case '\n':
      Add(text, "the line's end");
      return;
    default:
      break;
  }
  if (c > ' ' && c < 0x7F) {
    const char quoted[3] = {'\'', static_cast<char>(c), '\''};
    Add(text, "the character ");
    Add(text, {quoted, 3});
    return;
  }
  Add(text, "the byte \\x");
  Add(text, AsView(HexByte(static_cast<uint8_t>(c))));
}

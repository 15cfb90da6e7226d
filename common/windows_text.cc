// UTF-16 of Windows and the tools' UTF-8, and the command line's words.
#include "common/windows_text.h"

#include <cstdint>

namespace {

// Converts text between UTF-16 and UTF-8 in buffers the caller owns, and cuts a command line into
// zero-terminated words. The two converters reserve room for the terminator with each character
// they store, so the closing zero always fits, and they return the length without it. Surrogates
// standing alone are carried through both directions as three-byte forms instead of being refused.
// When a buffer is too small or the UTF-8 is malformed, the result is kTextTooLong and the buffer
// may hold an unterminated part.
static_assert(sizeof(wchar_t) == 2, "Windows' wide characters are UTF-16 units");

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Appends the UTF-8 form of `code` (up to 0x10FFFF, surrogates included).
bool PutCodePoint(uint32_t code, std::span<char> into, size_t& used) {
  char bytes[4];
  size_t count = 0;
  if (code < 0x80) {
    bytes[count++] = static_cast<char>(code);
  } else if (code < 0x800) {
    bytes[count++] = static_cast<char>(0xC0 | code >> 6);
    bytes[count++] = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    bytes[count++] = static_cast<char>(0xE0 | code >> 12);
    bytes[count++] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    bytes[count++] = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    bytes[count++] = static_cast<char>(0xF0 | code >> 18);
    bytes[count++] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
    bytes[count++] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    bytes[count++] = static_cast<char>(0x80 | (code & 0x3F));
  }
  // The extra one keeps a place for the terminator. As used therefore stays below the size, the
  // subtraction cannot wrap.
  if (into.size() - used < count + 1) return false;
  for (size_t i = 0; i < count; ++i) into[used++] = bytes[i];
  return true;
}

bool PutUnit(uint32_t unit, std::span<wchar_t> into, size_t& used) {
  if (into.size() - used < 2) return false;
  into[used++] = static_cast<wchar_t>(unit);
  return true;
}

}  // namespace

size_t Utf8FromWide(std::wstring_view wide, std::span<char> into) {
  if (into.empty()) return kTextTooLong;
  size_t used = 0;
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t code = static_cast<uint16_t>(wide[i]);
    if (IsHighSurrogate(code) && i + 1 < wide.size() &&
        IsLowSurrogate(static_cast<uint16_t>(wide[i + 1]))) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The ++i
      // consumes the low half, so the loop does not see it again.
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint16_t>(wide[++i]) - 0xDC00);
    }
    if (!PutCodePoint(code, into, used)) return kTextTooLong;
  }
  into[used] = '\0';
  return used;
}

size_t WideFromUtf8(std::string_view text, std::span<wchar_t> into) {
  if (into.empty()) return kTextTooLong;
  size_t used = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t count = 0;
    // least is the smallest code that needs this many bytes; a longer form than necessary, such as
    // E0 80 80 for zero, is refused by it below.
    uint32_t code = 0, least = 0;
    if (lead < 0x80) {
      code = lead, count = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      code = lead & 0x1Fu, count = 2, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      code = lead & 0x0Fu, count = 3, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      code = lead & 0x07u, count = 4, least = 0x10000;
    } else {
      return kTextTooLong;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
    // is not read past.
    if (text.size() - i < count) return kTextTooLong;
    for (size_t k = 1; k < count; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return kTextTooLong;
      code = code << 6 | (next & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF) return kTextTooLong;
    // Moved on before the surrogate test, which looks at the sequence after this one.
    i += count;
    // A surrogate pair comes in as the four bytes of its code point; two
    // surrogates each written alone would not come back as they were.
    if (IsHighSurrogate(code) && text.size() - i >= 3 && static_cast<uint8_t>(text[i]) == 0xED &&
        (static_cast<uint8_t>(text[i + 1]) & 0xF0) == 0xB0) {
      return kTextTooLong;
    }
    // Above 0xFFFF the code splits into two units: 0x1F600 less 0x10000 is 0xF600, giving D83D and
    // DE00.
    const bool ok = code < 0x10000 ? PutUnit(code, into, used)
                                   : PutUnit(0xD800 + ((code - 0x10000) >> 10), into, used) &&
                                         PutUnit(0xDC00 + ((code - 0x10000) & 0x3FF), into, used);
    if (!ok) return kTextTooLong;
  }
  into[used] = L'\0';
  return used;
}

// Returns the number of words, the program's name included, so an empty line still gives one empty
// word. The entries of args point into text, which must outlive them. Running out of either span
// gives kTextTooLong.
size_t SplitCommandLine(std::wstring_view line, std::span<wchar_t> text,
                        std::span<const wchar_t*> args) {
  size_t used = 0, count = 0, i = 0;
  const auto is_blank = [&](size_t at) { return line[at] == L' ' || line[at] == L'\t'; };
  const auto put = [&](wchar_t unit) {
    if (used == text.size()) return false;
    text[used++] = unit;
    return true;
  };
  const auto begin_argument = [&] {
    if (count == args.size()) return false;
    args[count++] = text.data() + used;
    return true;
  };
  // The program's name: quotes group, backslashes are as they stand.
  if (!begin_argument()) return kTextTooLong;
  bool quoted = false;
  for (; i < line.size() && (quoted || !is_blank(i)); ++i) {
    if (line[i] == L'"') {
      quoted = !quoted;
    } else if (!put(line[i])) {
      return kTextTooLong;
    }
  }
  if (!put(L'\0')) return kTextTooLong;
  for (;;) {
    while (i < line.size() && is_blank(i)) ++i;
    if (i == line.size()) return count;
    if (!begin_argument()) return kTextTooLong;
    quoted = false;
    while (i < line.size() && (quoted || !is_blank(i))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == L'"') {
        // Before a quote, each pair of backslashes gives one, and an odd one left over makes the
        // quote literal: three and a quote give one backslash and a quote mark.
        for (size_t k = 0; k < backslashes / 2; ++k) {
          if (!put(L'\\')) return kTextTooLong;
        }
        if (backslashes % 2 == 1) {
          if (!put(L'"')) return kTextTooLong;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          // A doubled quote inside quotes stands for one quote mark and the quoting goes on, so
          // "a""b" becomes a"b.
          if (!put(L'"')) return kTextTooLong;
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        // With no quote after them, backslashes are ordinary characters and all are kept, as in
        // C:\dir.
        for (size_t k = 0; k < backslashes; ++k) {
          if (!put(L'\\')) return kTextTooLong;
        }
        // The backslashes may have ended the word; an unquoted blank is left for the loop
        // conditions to see.
        if (i < line.size() && (quoted || !is_blank(i))) {
          if (!put(line[i])) return kTextTooLong;
          ++i;
        }
      }
    }
    if (!put(L'\0')) return kTextTooLong;
  }
}

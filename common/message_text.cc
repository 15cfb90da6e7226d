// Numbers, offsets and found text as the messages show them.
#include "common/message_text.h"

#include <algorithm>
#include <cstring>

#include "common/hex_forms.h"
#include "common/line_end.h"

namespace {

// Windows separates folders with a backslash, so its names hold many.
#ifdef _WIN32
constexpr bool kBackslashIsFolder = true;
#else
constexpr bool kBackslashIsFolder = false;
#endif

// Digits of a number, built from the end of a small buffer.
struct Digits {
  // Room for the longest results: a 64-bit decimal takes at most 19 digits and a sign, an offset
  // 16 hex digits. Only the bytes from `first` on are ever set.
  std::array<char, 24> text;
  size_t first = text.size();
  std::string_view view() const { return {text.data() + first, text.size() - first}; }
};

Digits Decimal(int64_t value) {
  Digits digits;
  const bool negative = value < 0;
  // Negated as unsigned, since the lowest int64_t has no positive counterpart and negating it as
  // signed would overflow.
  auto bits = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // The body runs before the test, so 0 still gives one digit.
  do {
    digits.text[--digits.first] = static_cast<char>('0' + bits % 10);
    bits /= 10;
  } while (bits != 0);
  if (negative) digits.text[--digits.first] = '-';
  return digits;
}

Digits Offset(int64_t value) {
  Digits digits;
  auto bits = static_cast<uint64_t>(value);
  // Goes on past the last nonzero digit until six are written: 0x1A2 becomes 0001A2, while
  // 0x1234567 keeps its seven. A negative value shows as its 16 two's complement digits.
  do {
    digits.text[--digits.first] = kHexDigits[bits & 0xF];
    bits >>= 4;
  } while (bits != 0 || digits.text.size() - digits.first < 6);
  return digits;
}

// Empties the buffer even when the write fails, so Add always finds room again and its loop ends.
// Later parts are still tried, but `error` stays that of the first failure.
void WriteOutLine(MessageLine& line) {
  const uint8_t error = line.write({line.text.data(), line.size});
  if (line.error == 0) line.error = error;
  line.size = 0;
}

}  // namespace

void Add(ShortText& text, std::string_view part) {
  const size_t room = text.text.size() - text.size;
  const size_t taken = std::min(room, part.size());
  // An empty view may hold no pointer at all, which memcpy must not get.
  if (taken == 0) return;
  std::memcpy(text.text.data() + text.size, part.data(), taken);
  text.size += taken;
}

void AddDecimal(ShortText& text, int64_t value) { Add(text, Decimal(value).view()); }
void AddOffset(ShortText& text, int64_t value) { Add(text, Offset(value).view()); }

// `ahead` must reach beyond `width` unless the file ends there, because running out of it is
// reported as the end of the file. With width 5, "ab" before a CR LF gives "ab" and the line end;
// an empty `ahead` gives only the end of the file. A CR without an LF after it counts as a found
// byte and shows as \x0D.
void AddFound(ShortText& text, std::span<const uint8_t> ahead, size_t width) {
  size_t shown = 0;
  while (shown < width && shown < ahead.size() && ahead[shown] != '\n' &&
         !(ahead[shown] == '\r' && shown + 1 < ahead.size() && ahead[shown + 1] == '\n')) {
    ++shown;
  }
  const bool at_end = shown == ahead.size();
  const bool at_line_end = !at_end && shown < width;
  if (shown > 0) {
    Add(text, "\"");
    for (const uint8_t byte : ahead.first(shown)) {
      // The quote and the backslash take the \x form too, so a quote inside cannot pass for the
      // closing one, nor a found backslash for the start of a form.
      if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
        const char c = static_cast<char>(byte);
        Add(text, {&c, 1});
      } else {
        const HexByteText digits = HexByte(byte);
        Add(text, "\\x");
        Add(text, AsView(digits));
      }
    }
    Add(text, "\"");
    if (at_end || at_line_end) Add(text, " and ");
  }
  if (at_end) Add(text, "the end of the file");
  if (at_line_end) Add(text, "the line end");
}

std::string_view ReasonText(Reason reason) {
  switch (reason) {
    case Reason::kNone:
      return "no error";
    case Reason::kNoSuchFile:
      return "no such file";
    case Reason::kNoSuchPath:
      return "no such folder";
    case Reason::kTooManyOpenFiles:
      return "too many open files";
    case Reason::kAccessDenied:
      return "access denied";
    case Reason::kIsDirectory:
      return "is a directory";
    case Reason::kNotRegularFile:
      return "is not a regular file";
    case Reason::kNoSpace:
      return "no space left on the device";
    case Reason::kFileTooLarge:
      return "file too large";
    case Reason::kReadOnlyMedium:
      return "read-only medium";
    case Reason::kNotReady:
      return "device not ready";
    case Reason::kInputOutput:
      return "input/output error";
    case Reason::kBrokenPipe:
      return "broken pipe";
    case Reason::kInterrupted:
      return "interrupted";
    case Reason::kTryAgain:
      return "resource temporarily unavailable";
    case Reason::kNameTooLong:
      return "name too long";
    case Reason::kTooManyLinks:
      return "too many levels of symbolic links";
    case Reason::kAlreadyExists:
      return "already exists";
    case Reason::kLocked:
      return "locked by another program";
    case Reason::kEndOfFile:
      return "unexpected end of file";
    case Reason::kSymbolicLink:
      return "is a symbolic link";
    case Reason::kOther:
      break;
  }
  // Empty text tells AddReason to give the system's code instead.
  return {};
}

void Add(MessageLine& line, std::string_view text) {
  PutTextLines(text, [&line](std::string_view part) {
    while (!part.empty()) {
      // A full buffer goes out only when more text follows. With 500 bytes held, a part of 30
      // fills the last 12, the 512 are written, and the other 18 start the buffer anew.
      if (line.size == line.text.size()) WriteOutLine(line);
      const size_t taken = std::min(line.text.size() - line.size, part.size());
      std::memcpy(line.text.data() + line.size, part.data(), taken);
      line.size += taken;
      part.remove_prefix(taken);
    }
  });
}

void AddDecimal(MessageLine& line, int64_t value) { Add(line, Decimal(value).view()); }
void AddOffset(MessageLine& line, int64_t value) { Add(line, Offset(value).view()); }

void Finish(MessageLine& line) {
  Add(line, "\n");
  WriteOutLine(line);
}

void AddReason(MessageLine& line, SystemFailure failure) {
  const std::string_view words = ReasonText(failure.reason);
  if (!words.empty()) {
    Add(line, words);
    return;
  }
  Add(line, "unexpected system error ");
  AddDecimal(line, failure.code);
}

void AddName(MessageLine& line, std::string_view name) {
  // An empty name is not plain and shows as a pair of quotes. A space or a single quote only
  // forces the quotes and then stands unchanged inside them.
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<uint8_t>(c);
    return byte > 0x20 && byte != 0x7F && c != '"' && c != '\'' &&
           (c != '\\' || kBackslashIsFolder);
  });
  if (plain) {
    Add(line, name);
    return;
  }
  Add(line, "\"");
  for (const char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    // Bytes of 0x80 and up stay: they are how UTF-8 writes other letters.
    if ((byte >= 0x20 && byte != 0x7F && c != '"' && (c != '\\' || kBackslashIsFolder)) ||
        byte >= 0x80) {
      Add(line, {&c, 1});
    } else {
      const HexByteText digits = HexByte(byte);
      Add(line, "\\x");
      Add(line, AsView(digits));
    }
  }
  Add(line, "\"");
}

// Takes the write entry from g_platform as it is now, so the platform must be filled first. The
// text stays in the returned line until the buffer overflows or Finish is called.
MessageLine ErrorLine(std::string_view tool) {
  MessageLine line{g_platform.stderr_write};
  Add(line, tool);
  Add(line, ": ");
  return line;
}

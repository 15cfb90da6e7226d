// Windows' UTF-16 names and command lines as the tools' UTF-8.
#include "common/windows_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The returned count, not a terminator, sets the length of the string, so empty input gives an
// empty string. A refusal becomes visible text, which no expected value in the table equals.
std::string Utf8(std::wstring_view wide) {
  char text[64];
  const size_t used = Utf8FromWide(wide, text);
  return used == kTextTooLong ? "<too long>" : std::string(text, used);
}

// WideFromUtf8 gives kTextTooLong both for malformed bytes and for too little room, so "<refused>"
// means bad bytes only while the input is short enough for 64 units.
std::wstring Wide(std::string_view text) {
  wchar_t wide[64];
  const size_t used = WideFromUtf8(text, wide);
  return used == kTextTooLong ? L"<refused>" : std::wstring(wide, used);
}

TEST(WindowsText, NamesGoBothWaysUnchanged) {
  const struct {
    std::wstring_view wide;
    std::string_view utf8;
  } kCases[] = {
      {L"W.WLD", "W.WLD"},
      {L"W\u03A9.WLD", "W\xCE\xA9.WLD"},              // outside every ANSI code page
      {L"\u20AC\uFFFD", "\xE2\x82\xAC\xEF\xBF\xBD"},  // three bytes each
      {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},          // a surrogate pair: one code point
      {L"a\xD800z", "a\xED\xA0\x80z"},                // lone surrogates, as Windows allows
      {L"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},  // a pair in the wrong order is two
      {L"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8(c.wide), c.utf8);
    EXPECT_EQ(Wide(c.utf8), c.wide);
  }
}

// Bytes that Utf8FromWide never gives would name a file some other way.
TEST(WindowsText, OnlyItsOwnFormsComeBack) {
  // C0 AF and E0 80 AF are overlong spellings of 2F, C3 lacks its second byte, and F4 90 80 80
  // would be 110000 hex, past the last code point.
  for (const std::string_view bad :
       {"\x80", "\xC0\xAF", "\xC3", "\xE0\x80\xAF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
        "\xED\xA0\xBD\xED\xB8\x80",  // a pair written as two surrogates
        "a\xFF"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(bad)));
    EXPECT_EQ(Wide(bad), L"<refused>");
  }
}

// A conversion must leave one element spare: three bytes fit in text[4], four do not. Room is
// counted in units, not characters, so "a" with a surrogate pair needs three and fails in wide[3].
TEST(WindowsText, ConversionsKeepToTheirRoom) {
  char text[4];
  EXPECT_EQ(Utf8FromWide(L"abc", text), 3u);
  EXPECT_EQ(Utf8FromWide(L"abcd", text), kTextTooLong);
  EXPECT_EQ(Utf8FromWide(L"a\u03A9", text), 3u);
  EXPECT_EQ(Utf8FromWide(L"ab\u03A9", text), kTextTooLong);
  wchar_t wide[3];
  EXPECT_EQ(WideFromUtf8("ab", wide), 2u);
  EXPECT_EQ(WideFromUtf8("abc", wide), kTextTooLong);
  EXPECT_EQ(WideFromUtf8("a\xF0\x9F\x98\x80", wide), kTextTooLong);
}

// Each argument is copied up to its terminator, while the local arrays the pointers may refer to
// still exist.
std::vector<std::wstring> Split(std::wstring_view line) {
  wchar_t text[128];
  const wchar_t* args[16];
  const size_t count = SplitCommandLine(line, text, args);
  if (count == kTextTooLong) return {L"<too long>"};
  return std::vector<std::wstring>(args, args + count);
}

// The rules of the C runtime of Windows, with the examples it documents.
TEST(WindowsText, CommandLinesSplitAsTheRuntimeSplitsThem) {
  // Backslashes count in pairs only before a quote. Three and a quote give one backslash and a
  // literal quote; four and a quote give two, and the quote opens a quoted part. A doubled quote
  // inside quotes gives one quote and stays quoted, so c and d remain in that argument.
  const struct {
    std::wstring_view line;
    std::vector<std::wstring> args;
  } kCases[] = {
      {L"kartex.exe W.WLD", {L"kartex.exe", L"W.WLD"}},
      {L"kartex.exe", {L"kartex.exe"}},
      {L"", {L""}},
      {L"\"C:\\Program Files\\kartex.exe\" W.WLD", {L"C:\\Program Files\\kartex.exe", L"W.WLD"}},
      {L"C:\\tools\\kartex.exe  \t W.WLD \t", {L"C:\\tools\\kartex.exe", L"W.WLD"}},
      {L"k \"a b c\" d e", {L"k", L"a b c", L"d", L"e"}},
      {L"k \"ab\\\"c\" \"\\\\\" d", {L"k", L"ab\"c", L"\\", L"d"}},
      {L"k a\\\\\\b d\"e f\"g h", {L"k", L"a\\\\\\b", L"de fg", L"h"}},
      {L"k a\\\\\\\"b c d", {L"k", L"a\\\"b", L"c", L"d"}},
      {L"k a\\\\\\\\\"b c\" d e", {L"k", L"a\\\\b c", L"d", L"e"}},
      {L"k a\"b\"\" c d", {L"k", L"ab\" c d"}},
      {L"k \"\" ?", {L"k", L"", L"?"}},
      {L"k W\u03A9.WLD", {L"k", L"W\u03A9.WLD"}},
      {L"k trailing\\", {L"k", L"trailing\\"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
    EXPECT_EQ(Split(c.line), c.args);
  }
}

TEST(WindowsText, ACommandLineKeepsToItsRoom) {
  wchar_t text[8];
  const wchar_t* args[2];
  // Terminators count too: "k" takes two units and "abcde" six, exactly filling the eight.
  EXPECT_EQ(SplitCommandLine(L"k abcde", text, args), 2u);
  EXPECT_EQ(SplitCommandLine(L"k abcdef", text, args), kTextTooLong);
  // The text would need only six units here; the third argument is what exceeds the two slots.
  EXPECT_EQ(SplitCommandLine(L"k a b", text, args), kTextTooLong);
}

}  // namespace

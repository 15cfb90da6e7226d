// Windows keeps names and the command line in UTF-16; the tools take UTF-8.
// Both ways are lossless: a lone surrogate, which Windows allows in a name,
// becomes the three bytes UTF-8 would give its code point and comes back
// as itself, so a name always leads back to the file it came from.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

inline constexpr size_t kTextTooLong = static_cast<size_t>(-1);

// The bytes written into `into`, a terminating zero not counted; kTextTooLong
// when they do not fit with that zero.
size_t Utf8FromWide(std::wstring_view wide, std::span<char> into);

// The units written into `into`, a terminating zero not counted; kTextTooLong
// when they do not fit with that zero, or when `text` is not what
// Utf8FromWide gives.
size_t WideFromUtf8(std::string_view text, std::span<wchar_t> into);

// Splits a command line into its arguments as the C runtime of Windows does:
// the program's name up to the first blank, or within quotes; then words
// separated by blanks, where quotes group blanks into a word, "" within
// quotes is one quote, and backslashes count only before a quote (2n give
// n and a quote that groups, 2n + 1 give n and a literal quote). Each
// argument, terminated by a zero, goes into `text`, and a pointer to it into
// `args`. Returns the number of arguments, or kTextTooLong when they do not
// fit.
size_t SplitCommandLine(std::wstring_view line, std::span<wchar_t> text,
                        std::span<const wchar_t*> args);

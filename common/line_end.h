// How the tools end their lines. kartex and anker end every line they
// write, on the console and in the region files, with CR LF, whatever the
// system. textkart's and kartgrid's lines on standard output and error end
// as text lines do on the system they run on.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr std::string_view kLineEnd = "\r\n";

#ifdef _WIN32
inline constexpr std::string_view kMessageLineEnd = "\r\n";
#else
inline constexpr std::string_view kMessageLineEnd = "\n";
#endif

// Hands `text` to `put` in parts, each "\n" in it as kMessageLineEnd: the
// one place where the lines of textkart and kartgrid, their messages, diff's
// lists and the CSV and JSON files, take the system's line end. A CR LF in
// `text` is one line end already and goes on as it is.
template <typename Put>
constexpr void PutTextLines(std::string_view text, Put&& put) {
  if constexpr (kMessageLineEnd.size() == 1) {
    put(text);
  } else {
    size_t from = 0;
    for (size_t end = text.find('\n'); end != std::string_view::npos;
         end = text.find('\n', end + 1)) {
      if (end > 0 && text[end - 1] == '\r') continue;
      if (end > from) put(text.substr(from, end - from));
      put(kMessageLineEnd);
      from = end + 1;
    }
    if (from < text.size()) put(text.substr(from));
  }
}

// Fixed text written with "\n" line ends, made as the program is compiled
// with kMessageLineEnd in their place.
template <size_t N>
struct MessageLines {
  std::array<char, N * kMessageLineEnd.size()> text{};
  size_t size = 0;
  explicit consteval MessageLines(const char (&lines)[N]) {
    for (size_t i = 0; i + 1 < N; ++i) {
      if (lines[i] != '\n') {
        text[size++] = lines[i];
        continue;
      }
      for (const char c : kMessageLineEnd) text[size++] = c;
    }
  }
  constexpr std::string_view view() const { return {text.data(), size}; }
};

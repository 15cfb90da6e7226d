// Picture files, and every other input and output of kartgrid, as it reads
// and writes them: through a buffer of its own, every failure kept as the
// error number of the first one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "common/platform.h"

// A picture being written; while `error` is set, writes do nothing.
struct PictureOutput {
  static constexpr size_t kBufferSize = 64 * 1024;
  FileHandle file = kNoFile;
  uint8_t error = 0;
  SystemFailure failure;  // why the first failed write failed
  size_t used = 0;
  std::array<uint8_t, kBufferSize> buffer;
};

void WritePicture(PictureOutput& output, std::span<const uint8_t> bytes);
void FlushPicture(PictureOutput& output);

// A picture being read front to back. Reads ask for as much as the buffer
// holds; a failed read sets `error`, and the end of the file is `ended`.
struct PictureInput {
  static constexpr size_t kBufferSize = 16 * 1024;
  FileHandle file = kNoFile;
  uint8_t error = 0;
  SystemFailure failure;  // why the failed read failed
  bool ended = false;
  size_t next = 0, end = 0;
  std::array<uint8_t, kBufferSize> buffer;
};

void StartPictureInput(PictureInput& input, FileHandle file);
// Fills `into` whole; false at the end of the file or after a failed read.
bool ReadPicture(PictureInput& input, std::span<uint8_t> into);
// The next byte, or -1 at the end or after a failure.
int ReadPictureByte(PictureInput& input);
// Reads the next stretch into the buffer once the last is used up; false at
// the end of the file or after a failed read. For readers that scan the
// buffer themselves.
bool RefillPicture(PictureInput& input);

// What an input holds, told by its first bytes: standard input has no name
// to tell it by. The stretch read to tell stays in `input`, for the reader
// of that kind to begin with (copied whole: `*input` its starting state).
enum class InputKind : uint8_t { kPicture, kCsv, kJson };
InputKind TellInputKind(PictureInput& input);

// Inputs and outputs are regular files, or "-" for standard input or
// output; a FIFO, a device or a folder is refused when it is opened.
inline bool IsStandardStream(std::string_view name) { return name == "-"; }
// The name a message gives an input or output.
inline std::string_view InputName(std::string_view name) {
  return IsStandardStream(name) ? "<stdin>" : name;
}
// Answers 0 or the error number, with the reason in last_failure.
uint8_t OpenInput(const char* name, FileHandle* file);
// Standard input is left open for whoever comes after.
void CloseInput(const char* name, FileHandle file);

// The block that the name of a file as export writes it gives: BEREI_01 to
// BEREI_14 and one of `endings` (upper case; the name in either case), in
// any folder; 0 for any other name.
int BlockOfName(std::string_view name, std::initializer_list<std::string_view> endings);

// Picture files as kartgrid reads and writes them: through a buffer of its
// own, every failure kept as the error number of the first one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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

// Bytes written out as base64 text as they come, three at a time, so a
// picture of any size goes into a page through a buffer of fixed size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kartgrid/picture_file.h"

struct Base64Output {
  PictureOutput* output = nullptr;
  std::array<uint8_t, 3> pending{};  // bytes that do not yet make a group
  size_t pending_size = 0;
};

void WriteBase64(Base64Output& base64, std::span<const uint8_t> bytes);
// The last group, padded with '='.
void FinishBase64(Base64Output& base64);

// Pictures written as PNG through libpng: 8-bit gray, or indexed with the
// anchors view's palette, the record in a text chunk, rows one at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/message_text.h"
#include "kartgrid/picture_file.h"

struct png_struct_def;
struct png_info_def;
struct Base64Output;

struct PngWriter {
  png_struct_def* png = nullptr;
  png_info_def* info = nullptr;
  PictureOutput* output = nullptr;
  // When set, the picture goes out as base64 text into the output beneath it.
  Base64Output* base64 = nullptr;
  ShortText problem;  // libpng's own words when it stopped
};

// Each answers false once libpng has stopped; `problem` says why, and a
// failed write leaves its error number in the output.
bool StartPng(PngWriter& writer, PictureOutput& output, int32_t width, int32_t height,
              bool anchors_view, std::string_view record);
bool WritePngRow(PngWriter& writer, std::span<const uint8_t> row);
bool FinishPng(PngWriter& writer);
void DestroyPngWriter(PngWriter& writer);

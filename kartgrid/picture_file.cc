// Buffered reading and writing of picture files through the platform.
#include "kartgrid/picture_file.h"

#include <algorithm>
#include <cstring>

// Moves picture bytes between callers and platform files through fixed buffers. WritePicture
// collects bytes and calls FlushPicture when the buffer is full; the caller must flush once more
// at the end, or the remainder is never written. Reading starts with StartPictureInput, and Refill
// runs when `next` has reached `end`. An error, once set, stops further platform calls on that
// file.
void FlushPicture(PictureOutput& output) {
  if (output.error == 0 && output.used > 0) {
    output.error = g_platform.write(output.file, {output.buffer.data(), output.used});
    if (output.error != 0) output.failure = g_platform.last_failure();
  }
  output.used = 0;
}

void WritePicture(PictureOutput& output, std::span<const uint8_t> bytes) {
  while (!bytes.empty() && output.error == 0) {
    // Large data skips the buffer only when nothing waits in it, which keeps the bytes in order.
    // With 100 bytes waiting, 70000 new ones first fill the remaining 65436, and the last 4564 are
    // buffered after the flush.
    if (output.used == 0 && bytes.size() >= output.buffer.size()) {
      output.error = g_platform.write(output.file, bytes);
      if (output.error != 0) output.failure = g_platform.last_failure();
      return;
    }
    const size_t taken = std::min(bytes.size(), output.buffer.size() - output.used);
    std::memcpy(output.buffer.data() + output.used, bytes.data(), taken);
    output.used += taken;
    bytes = bytes.subspan(taken);
    if (output.used == output.buffer.size()) FlushPicture(output);
  }
}

void StartPictureInput(PictureInput& input, FileHandle file) {
  input.file = file;
  input.error = 0;
  input.ended = false;
  input.next = input.end = 0;
}

namespace {

bool Refill(PictureInput& input) {
  if (input.error != 0 || input.ended) return false;
  size_t got = 0;
  input.error = g_platform.read(input.file, input.buffer, &got);
  if (input.error != 0) {
    input.failure = g_platform.last_failure();
    return false;
  }
  input.next = 0;
  input.end = got;
  if (got == 0) input.ended = true;
  return got > 0;
}

}  // namespace

bool ReadPicture(PictureInput& input, std::span<uint8_t> into) {
  while (!into.empty()) {
    // On false, `into` may already be partly filled.
    if (input.next == input.end && !Refill(input)) return false;
    const size_t taken = std::min(into.size(), input.end - input.next);
    std::memcpy(into.data(), input.buffer.data() + input.next, taken);
    input.next += taken;
    into = into.subspan(taken);
  }
  return true;
}

int ReadPictureByte(PictureInput& input) {
  if (input.next == input.end && !Refill(input)) return -1;
  return input.buffer[input.next++];
}

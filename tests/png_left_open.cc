// libpng's create and destroy calls of the code under test, seen through the
// linker's --wrap: each structure created is kept here until it is
// destroyed, so that what a run left open can be released after it.
#include "tests/png_left_open.h"

#include <png.h>

#include <array>

namespace {

// Keeps account of libpng's structures: the wrapped create calls note what libpng returned, the
// wrapped destroy calls strike the note, and ReleasePngLeftOpen destroys what is still noted. They
// share g_left_open, a table without a lock in which a null png marks a free slot. An info
// structure is noted in the slot of its png, which therefore has to be there first.
struct LeftOpen {
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool writes = false;
};
// More than any one run holds at a time.
std::array<LeftOpen, 16> g_left_open;

// A null png is a failed creation and takes no slot. With all 16 slots in use, the structure is
// not noted.
void Keep(png_structp png, bool writes) {
  if (png == nullptr) return;
  for (LeftOpen& open : g_left_open) {
    if (open.png != nullptr) continue;
    open = {png, nullptr, writes};
    return;
  }
}

LeftOpen* Find(png_const_structrp png) {
  for (LeftOpen& open : g_left_open) {
    // Free slots are passed over, so a null png finds nothing.
    if (open.png != nullptr && open.png == png) return &open;
  }
  return nullptr;
}

void Drop(png_structpp png) {
  LeftOpen* open = png == nullptr ? nullptr : Find(*png);
  if (open != nullptr) *open = {};
}

}  // namespace

extern "C" {

// With --wrap, the linker binds __real_ names to libpng's own functions and sends calls of the
// plain names to the __wrap_ ones.
png_structp __real_png_create_read_struct(png_const_charp version, png_voidp error_ptr,
                                          png_error_ptr error_fn, png_error_ptr warn_fn);
png_structp __real_png_create_write_struct(png_const_charp version, png_voidp error_ptr,
                                           png_error_ptr error_fn, png_error_ptr warn_fn);
png_infop __real_png_create_info_struct(png_const_structrp png);
void __real_png_destroy_read_struct(png_structpp png, png_infopp info, png_infopp end_info);
void __real_png_destroy_write_struct(png_structpp png, png_infopp info);

png_structp __wrap_png_create_read_struct(png_const_charp version, png_voidp error_ptr,
                                          png_error_ptr error_fn, png_error_ptr warn_fn) {
  png_structp png = __real_png_create_read_struct(version, error_ptr, error_fn, warn_fn);
  Keep(png, false);
  return png;
}

png_structp __wrap_png_create_write_struct(png_const_charp version, png_voidp error_ptr,
                                           png_error_ptr error_fn, png_error_ptr warn_fn) {
  png_structp png = __real_png_create_write_struct(version, error_ptr, error_fn, warn_fn);
  Keep(png, true);
  return png;
}

png_infop __wrap_png_create_info_struct(png_const_structrp png) {
  png_infop info = __real_png_create_info_struct(png);
  LeftOpen* open = Find(png);
  // Only the first info structure of a png is noted; a failed creation leaves the place open.
  if (open != nullptr && open->info == nullptr) open->info = info;
  return info;
}

void __wrap_png_destroy_read_struct(png_structpp png, png_infopp info, png_infopp end_info) {
  // Before the real call, because libpng sets the caller's pointer to null and the slot could no
  // longer be found by it.
  Drop(png);
  __real_png_destroy_read_struct(png, info, end_info);
}

void __wrap_png_destroy_write_struct(png_structpp png, png_infopp info) {
  Drop(png);
  __real_png_destroy_write_struct(png, info);
}

}  // extern "C"

void ReleasePngLeftOpen() {
  for (LeftOpen& open : g_left_open) {
    if (open.png == nullptr) continue;
    png_infopp info = open.info != nullptr ? &open.info : nullptr;
    // Each structure has to go to the destroy call that matches its creation. The real functions
    // are called directly, so the slot is cleared here and a second release finds nothing.
    if (open.writes) {
      __real_png_destroy_write_struct(&open.png, info);
    } else {
      __real_png_destroy_read_struct(&open.png, info, nullptr);
    }
    open = {};
  }
}

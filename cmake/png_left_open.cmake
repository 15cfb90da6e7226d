# What libpng a run left open, seen by the tests and fuzz targets that run
# kartgrid one run after another in one process (tests/png_left_open.cc).
function(welt_see_png_left_open target)
  set(wrapped png_create_read_struct png_create_write_struct png_create_info_struct
              png_destroy_read_struct png_destroy_write_struct)
  list(TRANSFORM wrapped PREPEND "--wrap=")
  list(JOIN wrapped "," wrap_options)
  target_link_options(${target} PRIVATE "LINKER:${wrap_options}")
endfunction()

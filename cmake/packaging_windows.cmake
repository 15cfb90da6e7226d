# The zip for Windows: the tools and the sample-world generator at its top,
# beside a README, the licences and the manual pages rendered as HTML, text files with CR LF
# line ends that old Notepad shows right. Included by packaging.cmake in a
# Windows build, with the list of programs `welt_programs`.
find_program(WELT_MANDOC mandoc REQUIRED)
set(welt_zip_dir ${PROJECT_BINARY_DIR}/zip)
file(MAKE_DIRECTORY ${welt_zip_dir})
set(welt_zip_files "")

# Each manual page as one HTML file that holds its own style.
foreach(tool IN LISTS welt_programs)
  set(page ${welt_zip_dir}/${tool}.html)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${WELT_MANDOC} -T html -O man=%N.html ${PROJECT_SOURCE_DIR}/man/${tool}.1 > ${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${tool}.1
    COMMENT "Rendering the manual page ${tool}.1 as HTML"
    VERBATIM)
  list(APPEND welt_zip_files ${page})
endforeach()

# Text files as Notepad shows them, whatever the line ends of the sources:
# the README written for the zip's user, our licence, and the licence notices
# of what the programs link statically, as Debian keeps them: each library
# that tools/windows_deps.sh built from Debian's sources (its copyright file
# in the prefix's share/doc/PACKAGE/) and mingw-w64's runtime, winpthreads
# among it (Debian's mingw-w64-x86-64-dev). GCC's own runtime is under the
# GCC Runtime Library Exception, which asks for no notice.
set(welt_text_files ${PROJECT_SOURCE_DIR}/docs/README-windows.txt:README.txt)
foreach(name LICENSE LICENSE.md LICENSE.txt COPYING)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${name})
    list(APPEND welt_text_files ${PROJECT_SOURCE_DIR}/${name}:LICENSE.txt)
    break()
  endif()
endforeach()
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
  file(GLOB welt_copyrights CONFIGURE_DEPENDS ${prefix}/share/doc/*/copyright)
  foreach(copyright IN LISTS welt_copyrights)
    get_filename_component(package ${copyright} DIRECTORY)
    get_filename_component(package ${package} NAME)
    list(APPEND welt_text_files ${copyright}:LICENSE-${package}.txt)
  endforeach()
endforeach()
set(welt_mingw_copyright /usr/share/doc/mingw-w64-x86-64-dev/copyright)
if(NOT EXISTS ${welt_mingw_copyright})
  message(FATAL_ERROR "${welt_mingw_copyright} is missing: the zip ships it (package mingw-w64-x86-64-dev)")
endif()
list(APPEND welt_text_files ${welt_mingw_copyright}:LICENSE-mingw-w64.txt)
foreach(pair IN LISTS welt_text_files)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(
    OUTPUT ${welt_zip_dir}/${to}
    COMMAND ${CMAKE_COMMAND} -DIN=${from} -DOUT=${welt_zip_dir}/${to}
            -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
    DEPENDS ${from} ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
    COMMENT "Writing ${to} with CR LF line ends"
    VERBATIM)
  list(APPEND welt_zip_files ${welt_zip_dir}/${to})
endforeach()
add_custom_target(zip_files ALL DEPENDS ${welt_zip_files})

install(TARGETS ${welt_programs} RUNTIME DESTINATION .)
install(FILES ${welt_zip_files} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the weltwerk developers")
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x64)
# The files themselves at the top of the zip, no folder around them.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(WELT_BUILD_TESTS)
  add_test(NAME windows_zip
           COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/check_zip.sh ${PROJECT_BINARY_DIR}
                   ${CMAKE_OBJDUMP} ${CMAKE_CROSSCOMPILING_EMULATOR} ${welt_programs})
endif()

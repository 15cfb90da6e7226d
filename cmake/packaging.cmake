# Installation in the standard directories, and the Debian package built from
# it by CPack: the two tools, their manual pages and the README. A Windows
# build makes a zip instead.
include(GNUInstallDirs)

set(WELT_PACKAGE_MAINTAINER "weltwerk maintainers <maintainers@weltwerk.example>"
    CACHE STRING "Maintainer named in the Debian package")

set(welt_tools kartex)
if(TARGET anker)
  list(APPEND welt_tools anker)
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/packaging_windows.cmake)
  return()
endif()

# Manual pages go out compressed, as Debian keeps them; -n leaves the file's
# name and time out of the header, so a page gives the same bytes every build.
find_program(WELT_GZIP gzip REQUIRED)
set(welt_man_dir ${PROJECT_BINARY_DIR}/man)
set(welt_man_pages "")
foreach(tool IN LISTS welt_tools)
  set(page ${welt_man_dir}/${tool}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/${tool}.1 ${page}
    COMMAND ${WELT_GZIP} -9nf ${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${tool}.1
    COMMENT "Compressing the manual page ${tool}.1"
    VERBATIM)
  list(APPEND welt_man_pages ${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${welt_man_pages})

# A Debian package carries its copyright and, as a native package, its
# changelog in its documentation directory.
set(welt_release_date "Tue, 22 Dec 2026 00:00:00 +0000")
set(welt_doc_dir ${PROJECT_BINARY_DIR}/doc)
file(WRITE ${welt_doc_dir}/copyright
  "weltwerk: kartex and anker, tools for the world files of a game.\n"
  "\n"
  "Copyright 2026 the weltwerk developers.\n"
  "No licence to copy, change or pass on this software has been granted yet.\n")
file(WRITE ${welt_doc_dir}/changelog
  "weltwerk (${PROJECT_VERSION}) unstable; urgency=medium\n"
  "\n"
  "  * First release: kartex dumps a world file into region text files,\n"
  "    anker sets the anchor marks from an anchor list; manual pages.\n"
  "\n"
  " -- ${WELT_PACKAGE_MAINTAINER}  ${welt_release_date}\n")
add_custom_command(
  OUTPUT ${welt_doc_dir}/changelog.gz
  COMMAND ${WELT_GZIP} -9nkf ${welt_doc_dir}/changelog
  DEPENDS ${welt_doc_dir}/changelog
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${welt_doc_dir}/changelog.gz)

install(TARGETS ${welt_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${welt_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${welt_doc_dir}/copyright
              ${welt_doc_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the weltwerk developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dump and mark the world files of a game")
# The extended description, in lines short enough for an 80-column terminal.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Two command-line tools for the binary world (map) files of a game.\n"
  "kartex dumps a world file into 15 text files for a person to read: the\n"
  "file header as a hex dump with a text column, and blocks 1 to 14 as hex\n"
  "matrices of the map's shape. anker reads a list of map points from\n"
  "Anker.dat and sets the anchor mark, bit 0x40, of each in block 2 of the\n"
  "world file, in place.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The architecture is left to CPack, which asks dpkg for the build machine's;
# the dependencies are computed from the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${WELT_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)

# Installation in the standard directories, and the Debian package built from
# it by CPack: the tools and the sample-world generator, their manual pages
# and bash completion, the README, the changelog and the copyright. A Windows
# build makes a zip instead.
include(GNUInstallDirs)

# Whoever hands the package on names themself and the place for reports here.
# The defaults name the project alone; the .invalid address says plainly that
# no mail address has been set.
set(WELT_PACKAGE_MAINTAINER "weltwerk <weltwerk@weltwerk.invalid>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")
set(WELT_BUG_REPORTS "the issue tracker of the weltwerk source repository"
    CACHE STRING "Where users report problems (the copyright file's Upstream-Contact)")

set(welt_tools kartex)
if(TARGET anker)
  list(APPEND welt_tools anker)
endif()
list(APPEND welt_tools textkart)
if(TARGET kartgrid)
  list(APPEND welt_tools kartgrid)
endif()
# Everything installed as a program, each with its manual page and its bash
# completion: the tools, and the sample-world generator that the pages'
# examples use, under a name of weltwerk's own.
set(welt_programs ${welt_tools} weltwerk-worldgen)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/packaging_windows.cmake)
  return()
endif()

# The package's dates are those of the sources: SOURCE_DATE_EPOCH when it is
# set, else the time of the last commit, else that of this file (kept by a
# source archive), so the same sources give the same package bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(welt_source_date_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE welt_source_date_epoch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT welt_source_date_epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP ${CMAKE_CURRENT_LIST_FILE} welt_source_date_epoch "%s" UTC)
  endif()
endif()

# Manual pages go out compressed, as Debian keeps them; -n leaves the file's
# name and time out of the header, so a page gives the same bytes every build.
find_program(WELT_GZIP gzip REQUIRED)
set(welt_man_dir ${PROJECT_BINARY_DIR}/man)
set(welt_man_pages "")
foreach(tool IN LISTS welt_programs)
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

# The copyright in Debian's machine-readable form, with the licence text of
# LICENSE (Debian calls the MIT licence "Expat"): each line indented by one
# space, an empty line as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE welt_license_lines)
list(FILTER welt_license_lines INCLUDE REGEX ".")
list(GET welt_license_lines 1 welt_copyright_line)
string(REGEX REPLACE "^Copyright \\(c\\) " "" welt_copyright "${welt_copyright_line}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE welt_license)
string(FIND "${welt_license}" "Permission is hereby granted" welt_license_start)
string(SUBSTRING "${welt_license}" ${welt_license_start} -1 welt_license)
string(STRIP "${welt_license}" welt_license)
string(REGEX REPLACE "\n\n" "\n.\n" welt_license "${welt_license}")
string(REGEX REPLACE "\n" "\n " welt_license "${welt_license}")
# Written only when they change, so a new configure rebuilds nothing.
function(welt_write_file path text)
  file(WRITE ${path}.new "${text}")
  file(COPY_FILE ${path}.new ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${path}.new)
endfunction()

# textkart and kartgrid compile XXH3 in from xxhash.h (the journal's
# checksum), whose licence asks that a binary carry its notice: the
# header's own, from its copyright line to its disclaimer.
file(READ ${WELT_XXHASH_INCLUDE_DIR}/xxhash.h welt_xxhash_head LIMIT 4096)
string(REGEX MATCH "Copyright \\(C\\) [^\n]*" welt_xxhash_copyright "${welt_xxhash_head}")
string(REGEX REPLACE "^Copyright \\(C\\) " "" welt_xxhash_copyright "${welt_xxhash_copyright}")
string(REGEX MATCH "Redistribution and use.*SUCH DAMAGE\\." welt_xxhash_license "${welt_xxhash_head}")
if(NOT welt_xxhash_copyright OR NOT welt_xxhash_license)
  message(FATAL_ERROR "xxhash.h holds no copyright and licence to pass on")
endif()
string(REGEX REPLACE "\n \\*\n" "\n\n" welt_xxhash_license "${welt_xxhash_license}")
string(REGEX REPLACE "\n \\* " "\n" welt_xxhash_license "${welt_xxhash_license}")
string(REGEX REPLACE "\n\n" "\n.\n" welt_xxhash_license "${welt_xxhash_license}")
string(REGEX REPLACE "\n" "\n " welt_xxhash_license "${welt_xxhash_license}")

set(welt_doc_dir ${PROJECT_BINARY_DIR}/doc)
string(CONCAT welt_copyright_text
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${PROJECT_NAME}\n"
  "Upstream-Contact: ${WELT_BUG_REPORTS}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${welt_copyright}\n"
  "License: Expat\n"
  " ${welt_license}\n"
  "\n"
  "Files: xxhash.h\n"
  "Comment: XXH3, the journal's checksum, compiled into textkart and kartgrid\n"
  "Copyright: ${welt_xxhash_copyright}\n"
  "License: BSD-2-Clause\n"
  " ${welt_xxhash_license}\n")
welt_write_file(${welt_doc_dir}/copyright "${welt_copyright_text}")

# As a native package it carries its changelog, dated by the sources.
set(welt_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${welt_source_date_epoch})
string(TIMESTAMP welt_release_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${welt_saved_epoch}")
string(CONCAT welt_changelog_text
  "weltwerk (${PROJECT_VERSION}) unstable; urgency=medium\n"
  "\n"
  "  * First release: kartex dumps a world file into region text files,\n"
  "    anker sets the anchor marks from an anchor list, textkart writes\n"
  "    edits made in the region files back, kartgrid exports blocks as\n"
  "    pictures and imports edited pictures; manual pages.\n"
  "\n"
  " -- ${WELT_PACKAGE_MAINTAINER}  ${welt_release_date}\n")
welt_write_file(${welt_doc_dir}/changelog "${welt_changelog_text}")
add_custom_command(
  OUTPUT ${welt_doc_dir}/changelog.gz
  COMMAND ${WELT_GZIP} -9nkf ${welt_doc_dir}/changelog
  DEPENDS ${welt_doc_dir}/changelog
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${welt_doc_dir}/changelog.gz)

install(TARGETS ${welt_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also drops the compilers' names and
# versions that the .comment section keeps.
foreach(tool IN LISTS welt_programs)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${tool}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()
install(FILES ${welt_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# One completion for all of them, under each one's name, where bash-completion
# looks for a command's completion when it is first completed.
foreach(tool IN LISTS welt_programs)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/weltwerk.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${welt_doc_dir}/copyright
              ${welt_doc_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the weltwerk project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dump, mark and edit the world files of a game")
# The extended description, in lines short enough for an 80-column terminal.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Four command-line tools for the binary world (map) files of a game.\n"
  "kartex dumps a world file into 15 text files for a person to read: the\n"
  "file header as a hex dump with a text column, and blocks 1 to 14 as hex\n"
  "matrices of the map's shape. anker reads a list of map points from\n"
  "Anker.dat and sets the anchor mark, bit 0x40, of each in block 2 of the\n"
  "world file, in place. textkart checks the region files against the\n"
  "world file and writes the bytes edited in them back, in place. kartgrid\n"
  "exports blocks as PNG or PGM pictures, one pixel per byte, and imports\n"
  "pictures edited in an image editor back, checked whole first.\n"
  "weltwerk-worldgen writes the sample worlds of the manual pages' examples.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# CPack dates the package by SOURCE_DATE_EPOCH; a cpack run without it set
# takes the sources' time found above.
set(welt_cpack_config ${PROJECT_BINARY_DIR}/CPackDates.cmake)
file(WRITE ${welt_cpack_config}
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
  "  set(ENV{SOURCE_DATE_EPOCH} ${welt_source_date_epoch})\n"
  "endif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${welt_cpack_config})

# lintian's note on the fortified calls, in the package alone: copied into
# CPack's staging folder (file(INSTALL) would add DESTDIR once more).
set(welt_cpack_overrides ${PROJECT_BINARY_DIR}/CPackLintianOverrides.cmake)
file(WRITE ${welt_cpack_overrides}
  "set(dir \${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/lintian)\n"
  "file(COPY ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides DESTINATION \${dir}/overrides\n"
  "     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)\n"
  "file(RENAME \${dir}/overrides/lintian-overrides \${dir}/overrides/${PROJECT_NAME})\n"
  "file(CHMOD \${dir} \${dir}/overrides PERMISSIONS ${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})\n")
set(CPACK_PRE_BUILD_SCRIPTS ${welt_cpack_overrides})

# The architecture is left to CPack, which asks dpkg for the build machine's;
# the dependencies are computed from the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${WELT_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)

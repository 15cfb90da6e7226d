# Cross-building for 64-bit Windows with Debian's mingw-w64 (the POSIX thread
# model, whose C++ runtime has std::thread and friends), linked statically so
# that each .exe runs with no DLL beside it. Tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(welt_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${welt_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${welt_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${welt_mingw}-windres)

# Headers and libraries of the target only; programs of the build machine.
# A prefix of CMAKE_PREFIX_PATH holds libraries built for the target (zlib
# and libpng, by tools/windows_deps.sh), so it is searched as a root too.
set(CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH} /usr/${welt_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# CTest runs the test programs through wine, when it is there, with the
# address space laid out the same at every start (tests/windows/wine.sh says
# why).
find_program(WELT_WINE NAMES wine wine64)
if(WELT_WINE)
  get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR
                         ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine.sh ABSOLUTE)
endif()

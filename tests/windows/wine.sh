#!/bin/sh
# wine, with the address space of its processes laid out the same at every
# start (setarch -R, inherited by each process wine starts): the emulator of
# the Windows tests and the wine of the end-to-end harness.
#
# Debian's wine64 has no preloader to reserve the low address space before
# Linux lays out the process. Its loader sits at 0x7d000000, and Linux puts
# the loader's heap at a random place up to 1 GiB above it; once in some
# thousands of starts the heap covers 0x7ffe0000, where Windows' shared user
# data must go, and the process ends at once with status 1 ("failed to map
# the shared user data: c0000018"), whatever the machine's load. Without the
# randomization the heap always follows the loader.
wine=${WELT_WINE:-wine}
if setarch -R true 2>/dev/null; then
  exec setarch -R "$wine" "$@"
fi
# A system that refuses the personality (some container sandboxes) runs wine
# as it is; tests/windows/wine_session.sh says so.
exec "$wine" "$@"

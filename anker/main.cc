// anker: sets the anchor marks in block 2 of a world file from the list in
// Anker.dat.
#include "anker/marking.h"
#include "common/platform.h"

int main(int argc, char** argv) {
  UsePosixPlatform();
  RunAnker({argv, static_cast<size_t>(argc)});
}

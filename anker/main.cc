// anker: sets the anchor marks in block 2 of a world file from the list in
// Anker.dat.
#include "anker/marking.h"
#include "common/platform_main.h"

int main(int argc, char** argv) { RunAnker(UsePlatform(argc, argv)); }

// textkart: writes edits made in the region files BEREI_00.TXT to
// BEREI_14.TXT back into the world file.
#include "common/platform_main.h"
#include "textkart/textkart.h"

int main(int argc, char** argv) { RunTextkart(UsePlatform(argc, argv)); }

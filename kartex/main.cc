// kartex: dumps a world file into the region files BEREI_00.TXT to BEREI_14.TXT.
#include "common/platform_main.h"
#include "kartex/dump.h"

int main(int argc, char** argv) { RunKartex(UsePlatform(argc, argv)); }

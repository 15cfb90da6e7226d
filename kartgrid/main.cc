// kartgrid: a world's blocks as pictures, and edited pictures written back.
#include "common/platform_main.h"
#include "kartgrid/kartgrid.h"

int main(int argc, char** argv) { RunKartgrid(UsePlatform(argc, argv)); }

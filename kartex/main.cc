// kartex: dumps a world file into the region files BEREI_00.TXT to BEREI_14.TXT.
#include "common/platform.h"
#include "kartex/dump.h"

int main(int argc, char** argv) {
  UsePosixPlatform();
  RunKartex({argv, static_cast<size_t>(argc)});
}

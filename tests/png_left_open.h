// libpng's structures that a kartgrid run left open when it ended in the
// middle of a picture: a process ends with them, but tests and fuzz targets
// run one run after another in one process, and release them in between.
#pragma once

// Releases every structure of libpng that the runs so far created and did
// not destroy.
void ReleasePngLeftOpen();

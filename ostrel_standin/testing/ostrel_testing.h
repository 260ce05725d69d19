// For tests, fuzz targets and the fault build: the stand-in's call table and
// its hooks (ostrel_standin/src/platform_calls.h), which they override.
#ifndef OSTREL_TESTING_H
#define OSTREL_TESTING_H

#include "../src/platform_calls.h"

#endif

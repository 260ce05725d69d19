// For tests, fuzz targets and the fault build: the stand-in's call table and
// its hooks (ostrel_standin/src/platform_calls.h), which they override, and
// its growing buffer, whose contract a test holds it to.
#ifndef OSTREL_TESTING_H
#define OSTREL_TESTING_H

#include "../src/growing_buffer.h"
#include "../src/platform_calls.h"

#endif

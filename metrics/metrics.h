// The metrics front: the server's statistics as an exposition that a
// monitoring system scrapes, in the text format 0.0.4 or OpenMetrics 1.0.0.
#ifndef TVSTAT_METRICS_METRICS_H
#define TVSTAT_METRICS_METRICS_H

#include <cstddef>
#include <string>

#include "metrics/mapping.h"
#include "metrics/names.h"
#include "metrics/settings.h"
#include "metrics/sources.h"
#include "metrics/writer.h"

// The program's entry, called by main with its arguments.
int MetricsMain(int argc, char** argv);

// The format that an Accept header (HTTP_ACCEPT, may be empty) asks for:
// OpenMetrics 1.0.0 when it ranks that at least as high as plain text.
MetricsFormat ChooseFormat(const char* accept);

// Writes the whole exposition to *out, "# EOF" included for OpenMetrics;
// when memory runs out on the way, the one that says so. *out must have
// room for kFallbackRoom bytes already, so that that one always fits.
constexpr size_t kFallbackRoom = 4096;
void BuildExposition(MetricsFormat format, const Settings& settings, const Sources& sources,
                     TextBuffer* out);

#endif

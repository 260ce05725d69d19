// Chart data: the chart data documents, their numbers and their scale.
#ifndef TVSTAT_CHART_CHART_H
#define TVSTAT_CHART_CHART_H

#include <cstdint>

typedef int32_t ChartKind;
enum : ChartKind { kChartRequestRate = 1, kChartCommandCount = 2 };

// Writes the chart data document of the kind; any other kind writes nothing.
void WriteChartData(const char* facility, ChartKind kind);

// The value text in the platform's number form, into normalized (256 bytes).
void NormalizeNumberText(const char* text, uint16_t length, char* normalized,
                         uint16_t* normalizedLength);
// The scale of a chart from its total, into scale (256 bytes).
void ComputeChartScale(const char* total, uint16_t totalLength, uint16_t normalizedLength,
                       char* scale);

#endif

// The chart data documents of the request-rate and the command-count chart.
#include "chart/chart.h"
#include "output/output.h"
#include "stats/statistics.h"

namespace {

// One value of a row and the text written behind it. A null statistic is the
// chart's total; a null separator ends the line with the value.
struct ChartCell {
  const char* statistic;
  const char* separator;
};

struct ChartIndex {
  uint32_t name;      // message number
  const char* color;  // written with its own line feed
  const ChartCell* cells;
  // Counts cells, not values: a separator can carry a value of its own, as the last one of
  // kRequestPeakRow does.
  uint32_t cellCount;
};

// The fields are the labels; a document gives their number and its indexes'.
struct ChartDefinition {
  const char* total;
  // Message numbers in the order of a row's values, since only the position ties a value to its
  // label. Nothing checks this, so a change here needs the same change in each row.
  const uint32_t* labels;
  uint32_t labelCount;
  const ChartIndex* indexes;
  uint32_t indexCount;
};

// Takes the array by reference, so the counts follow the tables and passing a pointer does not
// compile.
template <typename T, uint32_t n>
constexpr uint32_t CountOf(const T (&)[n]) {
  return n;
}

const uint32_t kMessageTotal = 13079, kMessagePeak = 13080;

const uint32_t kRequestLabels[] = {13081, 13082, 13083, 13084, kMessageTotal};
const ChartCell kRequestTotalRow[] = {
    {"Requests.Per1Minute.Total", ","}, {"Requests.Per5Minute.Total", ","},
    {"Requests.Per1Hour.Total", ","},   {"Requests.Per1Day.Total", ","},
    {nullptr, nullptr}};
// Four statistics for five labels: the last separator adds a 0 under the total's label, so peaks
// of 3, 5, 8 and 9 give "3,5,8,9,0".
const ChartCell kRequestPeakRow[] = {
    {"Requests.Per1Minute.Peak", ","}, {"Requests.Per5Minute.Peak", ","},
    {"Requests.Per1Hour.Peak", ","},   {"Requests.Per1Day.Peak", ",0"}};
const ChartIndex kRequestIndexes[] = {
    {kMessageTotal, "255,0,0\n", kRequestTotalRow, CountOf(kRequestTotalRow)},
    {kMessagePeak, "0,0,255\n", kRequestPeakRow, CountOf(kRequestPeakRow)}};
const ChartDefinition kRequestChart = {"Requests.Total", kRequestLabels, CountOf(kRequestLabels),
                                       kRequestIndexes, CountOf(kRequestIndexes)};

const uint32_t kCommandLabels[] = {kMessageTotal, 13085, 13086, 13087, 13088, 13089,
                                   13090,         13091, 13092, 13093, 13094, 13095,
                                   13096,         13097, 13098, 13099, 13100, 13101,
                                   13102,         13103, 13104, 13105, 13106};
// The total comes first, as in kCommandLabels, and 22 commands follow, which makes 23 cells for 23
// labels. The last cell has a separator too, so the row ends with a comma.
const ChartCell kCommandRow[] = {
    {nullptr, ","},
    {"Command.CreateDocument", ","}, {"Command.DeleteDocument", ","},
    {"Command.EditDocument", ","},   {"Command.Login", ","},
    {"Command.Navigate", ","},       {"Command.OpenAbout", ","},
    {"Command.OpenAgent", ","},      {"Command.OpenDatabase", ","},
    {"Command.OpenDocument", ","},   {"Command.OpenElement", ","},
    {"Command.OpenForm", ","},       {"Command.OpenHelp", ","},
    {"Command.OpenIcon", ","},       {"Command.OpenNavigator", ","},
    {"Command.OpenServer", ","},     {"Command.OpenView", ","},
    {"Command.ReadForm", ","},       {"Command.RequestCert", ","},
    {"Command.SaveDocument", ","},   {"Command.SearchSite", ","},
    {"Command.SearchView", ","},     {"Command.Unknown", ","}};
const ChartIndex kCommandIndexes[] = {
    {kMessageTotal, "0,230,0\n", kCommandRow, CountOf(kCommandRow)}};
const ChartDefinition kCommandChart = {"Command.Total", kCommandLabels, CountOf(kCommandLabels),
                                       kCommandIndexes, CountOf(kCommandIndexes)};

// Each value is read, normalised and written before the next one is read.
void WriteRow(const char* facility, const ChartIndex& index, const char* total,
              uint16_t totalLength) {
  for (uint32_t i = 0; i < index.cellCount; ++i) {
    const ChartCell& cell = index.cells[i];
    // Declared outside the branch below because shown may point to it until the value is printed.
    char normalized[256];
    const char* shown = total;
    uint16_t shownLength = totalLength;
    if (cell.statistic) {
      char value[256];
      uint16_t length;
      GetStatisticValue(facility, cell.statistic, value, &length);
      NormalizeNumberText(value, length, normalized, &shownLength);
      shown = normalized;
    }
    // Without a separator the row's line ends here. A row whose last cell has one, like the peaks,
    // leaves its line open, and the line feed that begins the caller's next PrintLine closes it.
    if (!cell.separator) {
      PrintLine("%s", shown);
    } else {
      PrintPieceN(shown, shownLength);  // a number text and a separator: nothing to format
      PrintPieceN(cell.separator, StringLength(cell.separator));
    }
  }
}

}  // namespace

// Reads the total once, before any row, so that the scale and every total cell come from the same
// reading.
void WriteChartData(const char* facility, ChartKind kind) {
  // Leaves before the first line is written; past this point the kind is one of two, which the
  // choice below relies on.
  if (kind != kChartRequestRate && kind != kChartCommandCount) return;
  const ChartDefinition& chart = kind == kChartRequestRate ? kRequestChart : kCommandChart;
  PrintLine("# begin of file");

  char value[256], total[256], scale[256];
  uint16_t valueLength, totalLength;
  GetStatisticValue(facility, chart.total, value, &valueLength);
  NormalizeNumberText(value, valueLength, total, &totalLength);
  // Takes the text as read, but the length of the normalised one, which selects the rounding. A
  // total of 1234 that normalises to four characters has the quarter 308, cut to a multiple of
  // 100: the scale is 300.
  ComputeChartScale(value, valueLength, totalLength, scale);
  PrintLine("# Scale");
  PrintLine("%s", scale);

  PrintLine("\n# number of fields");
  PrintLine("%u", chart.labelCount);
  PrintLine("\n# fields");
  for (uint32_t i = 0; i < chart.labelCount; ++i) PrintMessage(chart.labels[i]);

  PrintLine("\n# number of indexes");
  PrintLine("%u", chart.indexCount);
  for (uint32_t i = 0; i < chart.indexCount; ++i) {
    const ChartIndex& index = chart.indexes[i];
    PrintLine("\n# name");
    PrintMessage(index.name);
    PrintLine("\n# color");
    // The colour is itself the format here, so a colour in the tables must not contain a percent
    // sign.
    PrintLine(index.color);
    PrintLine("\n# values");
    WriteRow(facility, index, total, totalLength);
  }
  PrintLine("\n# end of file");
}

// The exposition: the program's own metrics, the families that the table
// and the administrator's mappings define, then every other statistic that
// holds a number under a name of the rule, up to the limit. All of it is put
// together before a byte goes out, so that running out of memory gives the
// short exposition that says so rather than a cut one.
#include <charconv>
#include <new>
#include <stdexcept>

#include "metrics/metrics.h"
#include "metrics/scan.h"
#include "metrics/writer.h"
#include "tvstat_version.h"

namespace {

// --- The program's own metrics, which need no memory of their own ------------------

void WriteUp(Writer& w, PlatformStatus status) {
  w.Head("tarvex_statistics_up", kGauge, "Whether the statistics could be read: 1, else 0");
  w.Put(status ? "tarvex_statistics_up 0\n" : "tarvex_statistics_up 1\n");
  if (!status) return;
  w.Head("tarvex_statistics_error_info", kInfo,
         "Why the statistics could not be read, while they cannot");
  char reason[256];
  FormatText(reason, sizeof reason, "%e", status);
  w.Put("tarvex_statistics_error_info{reason=\"");
  w.Escaped(reason, true);
  w.Put("\"} 1\n");
}

// Seconds with the nanoseconds as a fraction, exact: a double would round them.
void WriteModifiedTime(Writer& w, const Sources& sources) {
  if (!sources.hasModifiedTime) return;
  w.Head("tarvex_statistics_modified_timestamp_seconds", kGauge,
         "When the server last wrote its statistics file, in seconds since 1970-01-01 UTC");
  int64_t seconds = sources.modifiedNanoseconds / 1000000000;
  int64_t fraction = sources.modifiedNanoseconds % 1000000000;
  if (fraction < 0) fraction += 1000000000, --seconds;
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, seconds).ptr;
  if (fraction) {
    *end++ = '.';
    for (int64_t scale = 100000000; fraction; scale /= 10) {
      *end++ = static_cast<char>('0' + fraction / scale);
      fraction %= scale;
    }
  }
  w.Put("tarvex_statistics_modified_timestamp_seconds ");
  w.Put(std::string_view(text, end - text));
  w.Put('\n');
}

void WriteSelf(Writer& w, PlatformStatus status, const Sources& sources,
               const uint64_t (&leftOut)[kReasons], uint32_t refused) {
  w.Head("tvstat_build_info", kInfo, "The version of tvstat-metrics and its commit");
  w.Put("tvstat_build_info{version=\"" TVSTAT_VERSION "\",revision=\"" TVSTAT_REVISION "\"} 1\n");
  WriteUp(w, status);
  WriteModifiedTime(w, sources);
  w.Head("tarvex_statistics_left_out", kGauge, "Statistics of the file not exposed, by reason");
  for (int reason = 0; reason < kReasons; ++reason) {
    w.Put("tarvex_statistics_left_out{reason=\"");
    w.Put(kLeftOutReasons[reason]);
    w.Put("\"} ");
    w.Unsigned(leftOut[reason]);
    w.Put('\n');
  }
  w.Head("tvstat_settings_refused", kGauge,
         "Lines of tvstat-metrics.ini not understood, whose settings keep their defaults");
  w.Put("tvstat_settings_refused ");
  w.Unsigned(refused);
  w.Put('\n');
}

void BuildWhole(MetricsFormat format, const Settings& settings, const Sources& sources,
                TextBuffer* out) {
  Scan scan(settings, sources);
  scan.Run();
  // Room for the whole exposition at once, a little more than it takes:
  // pages not written cost nothing, a copy of the whole a fifth of a scrape.
  out->reserve(kFallbackRoom + scan.RoomNeeded());
  Writer w(out, format);
  WriteSelf(w, 0, sources, scan.leftOut, settings.refused);
  scan.Write(w);
  if (w.openMetrics()) w.Put("# EOF\n");
}

}  // namespace

void BuildExposition(MetricsFormat format, const Settings& settings, const Sources& sources,
                     TextBuffer* out) {
  PlatformStatus status = sources.status;
  if (status == 0) {
    try {
      BuildWhole(format, settings, sources, out);
      return;
    } catch (const std::bad_alloc&) {
      status = kStatusNoMemory;
    } catch (const std::length_error&) {
      status = kStatusNoMemory;
    }
  }
  // Within the room the caller made: nothing here asks for memory.
  out->clear();
  Writer w(out, format);
  const uint64_t none[kReasons] = {};
  WriteSelf(w, status, sources, none, settings.refused);
  if (w.openMetrics()) w.Put("# EOF\n");
}

/* The floor of a scrape: a plain static C program that writes the bytes that
 * tvstat-metrics answers for the benchmark's statistics file and settings
 * (facilities Server, Tarvex and Bench, no limit that the file reaches),
 * with none of its layers: no table, no rule, no sets of names.
 *
 *   metrics_floor FILE VERSION REVISION
 *
 * It knows the file's shape: the Server texts Name and Version, Server.Users,
 * the statistics of the two charts, and Bench.<Word> counters whose names
 * are ASCII letters and digits, each once, with plain decimal values.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Turns a statistics file into a scrape answer in one pass over its lines. Put and PutText grow
   the Text buffers, and main sorts each line by its name into the buffer of one output section, so
   the sections come out in a fixed order whatever the order of the file. The server's name and
   version stay pointers into the file's bytes, which therefore must live until the answer is
   assembled. Only then are headings and sections joined in out and written to standard output. */
struct Text {
  char *bytes;
  size_t used, room;
};

/* Works from a zeroed Text, since realloc of a null pointer allocates. Growing to twice the size
   needed keeps copies rare: a first piece of 20 bytes makes room for 40. */
static void Put(struct Text *t, const char *bytes, size_t n) {
  if (t->used + n > t->room) {
    t->room = (t->used + n) * 2;
    t->bytes = realloc(t->bytes, t->room);
    if (!t->bytes) exit(1);
  }
  memcpy(t->bytes + t->used, bytes, n);
  t->used += n;
}

/* Only for text that ends in a NUL; pieces of the file have none and go through Put with their
   length. */
static void PutText(struct Text *t, const char *text) { Put(t, text, strlen(text)); }

/* The length is compared first, so memcmp stays within the name. Together with a test of n for the
   literal's own length, as main does for Server.Name, it means equality. */
static int Starts(const char *line, size_t n, const char *literal) {
  size_t l = strlen(literal);
  return n >= l && memcmp(line, literal, l) == 0;
}

/* The window as the file's names spell it, then its label value. None begins another, so a name
   matches one row at most. */
static const char *kWindows[4][2] = {
    {"Per1Minute", "1m"}, {"Per5Minute", "5m"}, {"Per1Hour", "1h"}, {"Per1Day", "1d"}};

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  int fd = open(argv[1], O_RDONLY);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return 1;
  /* The spare byte leaves room for a read after the whole file is in; that read returns 0 and ends
     the loop. Should the file have grown, the buffer fills, a read of 0 bytes is asked for and the
     loop ends as well. */
  char *file = malloc(info.st_size + 1);
  size_t length = 0;
  for (ssize_t n; (n = read(fd, file + length, info.st_size + 1 - length)) > 0;) length += n;
  close(fd);

  struct Text out = {0}, users = {0}, total = {0}, windows = {0}, peaks = {0}, commands = {0},
              named = {0};
  /* Both stay empty texts of length 0 when the file lacks the line; of repeated lines the last one
     counts. */
  const char *name = "", *version = "";
  size_t nameLength = 0, versionLength = 0;
  for (const char *line = file, *end = file + length; line < end;) {
    const char *lf = memchr(line, '\n', end - line);
    const char *stop = lf ? lf : end;
    const char *tab = memchr(line, '\t', stop - line);
    const char *next = lf ? lf + 1 : end;
    /* A line without a TAB is no record and adds nothing. */
    if (!tab) {
      line = next;
      continue;
    }
    /* For "Server.Users", a TAB and "12", n is 12 and v is 2; the line feed belongs to neither. */
    size_t n = tab - line, v = stop - tab - 1;
    const char *value = tab + 1;
    if (Starts(line, n, "Bench.")) {
      char metric[256];
      /* 6 is the length of "Bench.". The metric name is cut at 256 bytes to fit its buffer, while
         the help text takes the name of the statistic whole. */
      size_t m = n - 6 < sizeof metric ? n - 6 : sizeof metric;
      for (size_t i = 0; i < m; ++i) {
        char c = line[6 + i];
        /* Only ASCII capitals change: "Bench.AbC9" gives tarvex_bench_abc9. */
        metric[i] = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
      }
      PutText(&named, "# HELP tarvex_bench_");
      Put(&named, metric, m);
      PutText(&named, " Statistic ");
      Put(&named, line, n);
      PutText(&named, "\ntarvex_bench_");
      Put(&named, metric, m);
      Put(&named, " ", 1);
      Put(&named, value, v);
      Put(&named, "\n", 1);
    } else if (n == 11 && Starts(line, n, "Server.Name")) {
      name = value, nameLength = v;
    } else if (n == 14 && Starts(line, n, "Server.Version")) {
      version = value, versionLength = v;
    } else if (n == 12 && Starts(line, n, "Server.Users")) {
      PutText(&users, "tarvex_server_users "), Put(&users, value, v), Put(&users, "\n", 1);
    } else if (n == 21 && Starts(line, n, "Tarvex.Requests.Total")) {
      PutText(&total, "tarvex_requests_total "), Put(&total, value, v), Put(&total, "\n", 1);
    } else if (Starts(line, n, "Tarvex.Requests.Per")) {
      /* 16 is the length of "Tarvex.Requests.", so the window begins there. A window outside the
         table writes nothing. */
      for (int w = 0; w < 4; ++w) {
        size_t l = strlen(kWindows[w][0]);
        if (n < 16 + l || memcmp(line + 16, kWindows[w][0], l) != 0) continue;
        /* The length must fit exactly: "Tarvex.Requests.Per1Hour.Peak" has 16 + 8 + 5 = 29 bytes.
           A name with any other ending, ".Total" among them, goes to windows. */
        int peak = n == 16 + l + 5 && memcmp(line + 16 + l, ".Peak", 5) == 0;
        struct Text *t = peak ? &peaks : &windows;
        PutText(t, peak ? "tarvex_requests_in_window_peak{window=\"" : "tarvex_requests_in_window{window=\"");
        PutText(t, kWindows[w][1]);
        PutText(t, "\"} ");
        Put(t, value, v);
        Put(t, "\n", 1);
      }
    } else if (Starts(line, n, "Tarvex.Command.") && !(n == 20 && Starts(line, n, "Tarvex.Command.Total"))) {
      PutText(&commands, "tarvex_commands_total{command=\"");
      /* What follows the 15 bytes of "Tarvex.Command." is the label. The total is kept out by the
         condition above, as it would otherwise appear as a command named Total. */
      Put(&commands, line + 15, n - 15);
      PutText(&commands, "\"} ");
      Put(&commands, value, v);
      Put(&commands, "\n", 1);
    }
    line = next;
  }

  char number[64];
  PutText(&out, "Content-Type: text/plain; version=0.0.4; charset=utf-8\n\n"
                "# HELP tvstat_build_info The version of tvstat-metrics and its commit\n"
                "# TYPE tvstat_build_info gauge\ntvstat_build_info{version=\"");
  PutText(&out, argv[2]);
  PutText(&out, "\",revision=\"");
  PutText(&out, argv[3]);
  PutText(&out, "\"} 1\n"
                "# HELP tarvex_statistics_up Whether the statistics could be read: 1, else 0\n"
                "# TYPE tarvex_statistics_up gauge\ntarvex_statistics_up 1\n"
                "# HELP tarvex_statistics_modified_timestamp_seconds When the server last wrote "
                "its statistics file, in seconds since 1970-01-01 UTC\n"
                "# TYPE tarvex_statistics_modified_timestamp_seconds gauge\n"
                "tarvex_statistics_modified_timestamp_seconds ");
  long fraction = info.st_mtim.tv_nsec;
  size_t digits = snprintf(number, sizeof number, "%lld", (long long)info.st_mtim.tv_sec);
  /* A time on a whole second gets no decimal point. Otherwise the nanoseconds are padded to nine
     digits before the zeros at the end go: 50000000 becomes ".050000000", then ".05". The trimming
     stops before the point because the fraction is not 0. */
  if (fraction) {
    digits += snprintf(number + digits, sizeof number - digits, ".%09ld", fraction);
    while (number[digits - 1] == '0') --digits;
  }
  Put(&out, number, digits);
  PutText(&out, "\n# HELP tarvex_statistics_left_out Statistics of the file not exposed, by reason\n"
                "# TYPE tarvex_statistics_left_out gauge\n"
                "tarvex_statistics_left_out{reason=\"not_a_number\"} 0\n"
                "tarvex_statistics_left_out{reason=\"filtered\"} 1\n"
                "tarvex_statistics_left_out{reason=\"over_limit\"} 0\n"
                "tarvex_statistics_left_out{reason=\"name_taken\"} 0\n"
                "# HELP tvstat_settings_refused Lines of tvstat-metrics.ini not understood, whose "
                "settings keep their defaults\n# TYPE tvstat_settings_refused gauge\n"
                "tvstat_settings_refused 0\n"
                "# HELP tarvex_server_info Texts of the Server facility as labels: Server.Name as "
                "name, Server.Version as version\n# TYPE tarvex_server_info gauge\n"
                "tarvex_server_info{name=\"");
  /* Put with a length, because the name in the file's buffer ends at a line feed or at the end of
     the file, not at a NUL. */
  Put(&out, name, nameLength);
  PutText(&out, "\",version=\"");
  Put(&out, version, versionLength);
  PutText(&out, "\"} 1\n# HELP tarvex_server_users Users of the server now (Server.Users)\n"
                "# TYPE tarvex_server_users gauge\n");
  Put(&out, users.bytes, users.used);
  PutText(&out, "# HELP tarvex_requests_total Requests answered since the server started "
                "(Tarvex.Requests.Total)\n# TYPE tarvex_requests_total counter\n");
  Put(&out, total.bytes, total.used);
  PutText(&out, "# HELP tarvex_requests_in_window Requests in the last window of the length "
                "given (Tarvex.Requests.Per<window>.Total)\n"
                "# TYPE tarvex_requests_in_window gauge\n");
  Put(&out, windows.bytes, windows.used);
  PutText(&out, "# HELP tarvex_requests_in_window_peak The most requests in one window of the "
                "length given (Tarvex.Requests.Per<window>.Peak)\n"
                "# TYPE tarvex_requests_in_window_peak gauge\n");
  Put(&out, peaks.bytes, peaks.used);
  PutText(&out, "# HELP tarvex_commands_total Commands run since the server started, by "
                "command (Tarvex.Command.<command>)\n# TYPE tarvex_commands_total counter\n");
  Put(&out, commands.bytes, commands.used);
  Put(&out, named.bytes, named.used);
  /* A write may take fewer bytes than asked, so the next one goes on from where it stopped. */
  for (size_t at = 0; at < out.used;) {
    ssize_t n = write(1, out.bytes + at, out.used - at);
    if (n <= 0) return 1;
    at += n;
  }
  return 0;
}

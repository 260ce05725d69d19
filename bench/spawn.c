/* Runs commands the way a web server runs a CGI program and times them.
 *
 *   spawn RUNS INPUT -- command [args] [-- command [args]]...
 *
 * Each run starts the command with INPUT on standard input and a pipe on
 * standard output that is read to its end, then waits for the process. The
 * commands take turns, run by run, so that a drift of the machine touches
 * all of them alike. One warm-up run of each comes first. For each command
 * one line: median, minimum and maximum wall time in microseconds, the peak
 * resident memory in KiB (largest of all runs), the bytes of one response and
 * the median processor time (user and system) in microseconds, which a busy
 * machine disturbs less than the wall time.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { kMaxCommands = 8 };

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

/* One run: wall time in microseconds; *rss the peak in KiB, *bytes the output,
 * *cpu the processor time in microseconds. */
static double RunOnce(char **argv, const char *input, long *rss, long long *bytes, double *cpu) {
  static char sink[1 << 16];
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) exit(2);
  int in = open(input, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    perror(input);
    exit(2);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  double start = Now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, NULL, argv, environ) != 0) {
    perror(argv[0]);
    exit(2);
  }
  close(out[1]);
  close(in);
  long long total = 0;
  for (;;) {
    ssize_t n = read(out[0], sink, sizeof sink);
    if (n <= 0) break;
    total += n;
  }
  int status;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  double elapsed = Now() - start;
  close(out[0]);
  posix_spawn_file_actions_destroy(&actions);
  if (usage.ru_maxrss > *rss) *rss = usage.ru_maxrss;
  *bytes = total;
  *cpu = usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1e6 +
         usage.ru_stime.tv_usec;
  return elapsed;
}

static int Compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

static double Median(const double *sorted, int n) {
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

int main(int argc, char **argv) {
  if (argc < 5 || strcmp(argv[3], "--") != 0) {
    fprintf(stderr, "usage: spawn RUNS INPUT -- command [args] [-- command [args]]...\n");
    return 2;
  }
  int runs = atoi(argv[1]);
  const char *input = argv[2];
  char **commands[kMaxCommands];
  int count = 0;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = NULL;
      if (i + 1 < argc && count < kMaxCommands) commands[count++] = &argv[i + 1];
    }
  }
  if (runs < 1 || count == 0) return 2;
  double *times = malloc(sizeof(double) * runs * count);
  double *cpus = malloc(sizeof(double) * runs * count);
  double cpu;
  long rss[kMaxCommands] = {0};
  long long bytes[kMaxCommands] = {0};
  for (int c = 0; c < count; ++c) RunOnce(commands[c], input, &rss[c], &bytes[c], &cpu);
  for (int r = 0; r < runs; ++r) {
    for (int c = 0; c < count; ++c) {
      times[c * runs + r] = RunOnce(commands[c], input, &rss[c], &bytes[c], &cpu);
      cpus[c * runs + r] = cpu;
    }
  }
  for (int c = 0; c < count; ++c) {
    double *t = times + c * runs, *u = cpus + c * runs;
    qsort(t, runs, sizeof(double), Compare);
    qsort(u, runs, sizeof(double), Compare);
    printf("%.1f %.1f %.1f %ld %lld %.1f\n", Median(t, runs), t[0], t[runs - 1], rss[c], bytes[c],
           Median(u, runs));
  }
  free(times);
  free(cpus);
  return 0;
}

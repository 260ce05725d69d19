/* The floor of a listing: a plain static C program that writes the bytes
 * that tvstat answers for the listing of one plain facility of a statistics
 * file (no Mem total, no Disk filter), with none of tvstat's layers.
 *
 *   listing_floor FILE FACILITY
 *
 * It reads the file with read(), as tvstat does, and writes each record
 * "name TAB value" of the facility as "name=value;" behind the header. Pairs
 * are assumed to fit 255 bytes, as the benchmark's files' do.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char out[1 << 16];
static size_t used;

static void Put(const char *bytes, size_t n) {
  if (used + n > sizeof out) {
    if (write(1, out, used) != (ssize_t)used) exit(1);
    used = 0;
  }
  memcpy(out + used, bytes, n);
  used += n;
}

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  int fd = open(argv[1], O_RDONLY);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return 1;
  char *text = malloc(info.st_size + 1);
  size_t length = 0;
  for (ssize_t n; (n = read(fd, text + length, info.st_size + 1 - length)) > 0;) length += n;
  close(fd);
  const char *facility = argv[2];
  size_t f = strlen(facility);
  Put("Content-type: text/plain\n\n", 26);
  for (const char *line = text, *end = text + length; line < end;) {
    const char *lf = memchr(line, '\n', end - line);
    const char *next = lf ? lf + 1 : end;
    const char *stop = lf ? lf : end;
    if (stop - line > (long)f && memcmp(line, facility, f) == 0 &&
        (line[f] == '.' || line[f] == '\t')) {
      const char *tab = memchr(line, '\t', stop - line);
      if (tab) {
        char pair[256];
        size_t name = tab - line, value = stop - tab - 1;
        memcpy(pair, line, name);
        pair[name] = '=';
        memcpy(pair + name + 1, tab + 1, value);
        pair[name + 1 + value] = ';';
        Put(pair, name + value + 2);
      }
    }
    line = next;
  }
  if (used && write(1, out, used) != (ssize_t)used) return 1;
  return 0;
}

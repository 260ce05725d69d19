// The configuration: the file that OSTREL_INI names, else the one the build
// names (TVSTAT_CONFIG_FILE) or ostrel.ini beside the program; the data
// directory and the paths below it.
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "os.h"

namespace {

// --- Configuration -------------------------------------------------------------

struct Configuration {
  bool loaded;
  PlatformStatus refused;            // why there is no data directory; 0 when there is one
  char folder[PlatformPathSize];     // folder of the configuration file
  char directory[PlatformPathSize];  // the server's data directory
  char keyFile[PlatformPathSize];    // what ServerKeyfilename names, if anything
};
Configuration gConfig;
const size_t kDirectoryLimit = 200;
// Far more than any configuration needs, so that a device or a huge file
// named as the configuration costs a run nothing.
const uint64_t kConfigurationLimit = 256u << 10;
// Where an installed program finds its configuration without OSTREL_INI: a
// package names the file it installs; empty, the file beside the program.
#ifdef TVSTAT_CONFIG_FILE
const char kBuiltInConfiguration[] = TVSTAT_CONFIG_FILE;
#else
const char kBuiltInConfiguration[] = "";
#endif
static_assert(sizeof kBuiltInConfiguration <= PlatformPathSize, "TVSTAT_CONFIG_FILE is too long");

void Trim(const char** start, const char** end) {
  while (*start < *end && (**start == ' ' || **start == '\t')) ++*start;
  while (*end > *start && ((*end)[-1] == ' ' || (*end)[-1] == '\t' || (*end)[-1] == '\r')) --*end;
}

void CopyText(char* dest, uint32_t size, const char* start, const char* end) {
  uint32_t n = static_cast<uint32_t>(end - start);
  if (n >= size) n = 0;  // a cut path would name another place
  memcpy(dest, start, n);
  dest[n] = 0;
}

// A relative path in the file is taken from the folder of the file.
void ResolvePath(char* dest, uint32_t size, const char* start, const char* end) {
  char value[PlatformPathSize];
  CopyText(value, sizeof value, start, end);
  if (value[0] == 0 || os::IsAbsolutePath(value)) {
    CopyText(dest, size, value, value + strlen(value));
    return;
  }
  char joined[PlatformPathSize * 2];
  size_t folder = strlen(gConfig.folder);
  memcpy(joined, gConfig.folder, folder);
  joined[folder] = os::PathSeparator();
  memcpy(joined + folder + 1, value, strlen(value) + 1);
  CopyText(dest, size, joined, joined + strlen(joined));
}

void ConfigureKey(void*, const SettingLine* line) {
  const char* value = line->value;
  if (SameTextIgnoringCase(line->key, line->keyLength, "Directory"))
    ResolvePath(gConfig.directory, sizeof gConfig.directory, value, value + line->valueLength);
  else if (SameTextIgnoringCase(line->key, line->keyLength, "ServerKeyfilename"))
    ResolvePath(gConfig.keyFile, sizeof gConfig.keyFile, value, value + line->valueLength);
}

// The configuration from the text of the file at path (none when data is null).
void Configure(const char* path, const char* data, uint64_t length) {
  // The folder of the file: everything in front of its last separator.
  const char* slash = strrchr(path, os::PathSeparator());
  if (os::PathSeparator() != '/' && strrchr(path, '/') > slash) slash = strrchr(path, '/');
  if (slash)
    CopyText(gConfig.folder, sizeof gConfig.folder, path, slash == path ? slash + 1 : slash);
  if (gConfig.folder[0] == 0) strcpy(gConfig.folder, ".");
  if (data) ForEachSettingLine(data, length, ConfigureKey, nullptr);
  // The data directory must leave room for the paths built below it.
  if (gConfig.directory[0] == 0 || strlen(gConfig.directory) > kDirectoryLimit)
    strcpy(gConfig.directory, gConfig.folder);
  // No other folder stands in for one that does not fit.
  if (strlen(gConfig.directory) > kDirectoryLimit) {
    gConfig.directory[0] = 0;
    gConfig.refused = MakeStatus(kStatusDataDirectory, kReasonPathTooLong);
  }
}

void RefuseConfiguration(uint8_t reason) {
  gConfig.directory[0] = 0;
  gConfig.refused = StatusOf(kStatusConfiguration, reason);
}

}  // namespace

void LoadConfiguration() {
  if (gConfig.loaded) return;
  gConfig.loaded = true;
  char path[PlatformPathSize];
  uint32_t length = 0;
  if (os::Environment("OSTREL_INI", path, sizeof path, &length) && path[0] != 0) {
    // Cut, it would name another file.
    if (length >= sizeof path) return RefuseConfiguration(kReasonPathTooLong);
  } else if (kBuiltInConfiguration[0] != 0) {
    memcpy(path, kBuiltInConfiguration, sizeof kBuiltInConfiguration);
  } else {
    // Room for the separator, "ostrel.ini" and the NUL.
    uint8_t reason = os::ExecutableDirectory(path, sizeof path - 11);
    if (reason) return RefuseConfiguration(reason);
    size_t n = strlen(path);
    path[n] = os::PathSeparator();
    memcpy(path + n + 1, "ostrel.ini", 11);
  }
  char* data = nullptr;
  uint64_t size = 0;
  uint8_t reason = LoadFile(path, &data, &size, kConfigurationLimit);
  // A missing file is an empty one; one that is there but cannot be read
  // would leave the data directory to a guess.
  if (reason && reason != kReasonNotFound) return RefuseConfiguration(reason);
  Configure(path, reason ? nullptr : data, reason ? 0 : size);
  free(data);
}

void PlatformUseConfiguration(const char* path, const char* data, uint64_t length) {
  memset(&gConfig, 0, sizeof gConfig);
  gConfig.loaded = true;
  Configure(path, data, length);
}

namespace {
bool gStatisticsGiven;
char gGivenStatistics[256];
}  // namespace

void UseStatisticsPath(const char* path) {
  gStatisticsGiven = true;
  FormatText(gGivenStatistics, sizeof gGivenStatistics, "%s", path);
}

PlatformStatus StatisticsPath(char* buffer) {
  LoadConfiguration();
  buffer[0] = 0;
  if (gStatisticsGiven) {
    memcpy(buffer, gGivenStatistics, sizeof gGivenStatistics);
    return buffer[0] ? 0 : MakeStatus(kStatusStatisticsUnavailable, kReasonIoError);
  }
  if (gConfig.refused) return gConfig.refused;
  PathJoin(gConfig.directory, "statistics.txt", buffer);
  return buffer[0] ? 0 : MakeStatus(kStatusStatisticsUnavailable, kReasonPathTooLong);
}

PlatformStatus GetDataDirectory(char* buffer) {
  LoadConfiguration();
  strcpy(buffer, gConfig.directory);  // at most kDirectoryLimit bytes, empty when refused
  return gConfig.refused;
}

// The data directory is named as the system names it and may hold either
// character in its names: only what the program put behind it is translated.
void PreparePathDirectory(char* path) {
  LoadConfiguration();
  size_t own = strlen(gConfig.directory);
  char* p = path;
  if (own > 0 && strncmp(path, gConfig.directory, own) == 0) p += own;
  char separator = os::PathSeparator();
  for (; *p; ++p)
    if (*p == '\\' || *p == '/') *p = separator;
}

bool GetSettingsPath(const char* variable, const char* fileName, char* path, uint32_t size) {
  LoadConfiguration();
  uint32_t length = 0;
  if (os::Environment(variable, path, size, &length) && path[0] != 0) return length < size;
  size_t folder = strlen(gConfig.folder), name = strlen(fileName);
  if (folder + 1 + name >= size) return false;
  memcpy(path, gConfig.folder, folder);
  path[folder] = os::PathSeparator();
  memcpy(path + folder + 1, fileName, name + 1);
  return true;
}

void ForEachSettingLine(const char* text, uint64_t length, SettingLineVisitor visit, void* context) {
  // Read as part of the first key, a byte-order mark would hide that key.
  if (length >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    length -= 3;
  }
  const char* end = text + length;
  uint32_t number = 0;
  for (const char* line = text; line < end;) {
    const char* lineEnd = static_cast<const char*>(memchr(line, '\n', end - line));
    if (!lineEnd) lineEnd = end;
    const char* start = line;
    const char* stop = lineEnd;
    line = lineEnd + 1;
    ++number;
    Trim(&start, &stop);
    if (start == stop || *start == '#' || *start == ';') continue;
    const char* equals = static_cast<const char*>(memchr(start, '=', stop - start));
    if (!equals) continue;
    const uint32_t lineLength = static_cast<uint32_t>(stop - start);
    const char* key = start;
    const char* keyEnd = equals;
    const char* value = equals + 1;
    Trim(&key, &keyEnd);
    Trim(&value, &stop);
    SettingLine setting{number, start, lineLength, key,
                        static_cast<uint32_t>(keyEnd - key), value, static_cast<uint32_t>(stop - value)};
    visit(context, &setting);
  }
}

// The files beside a host file, for formats that name one another by name
// alone (a CUE sheet its rip): portable, over the host's own calls.

#include <cstring>
#include <string>

#include "dos/hosts/host_source.h"

int host_source_open_beside(const char *path, const char *name, dos_source **sibling) {
  // A name written on another machine may use either separator.
  const char *last = name;
  for (const char *p = name; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') last = p + 1;
  if (*last == '\0' || strcmp(last, ".") == 0 || strcmp(last, "..") == 0) return -1;
  const std::string sheet(path);
  const size_t slash = sheet.find_last_of(host_path_separators);
  const std::string directory =
      slash == std::string::npos ? std::string() : sheet.substr(0, slash + 1);
  std::string reached;
  const int reach = host_reach_beside(directory, directory + last, &reached);
  if (reach != 0) return reach;
  char why[128];
  return host_source_open(reached.c_str(), sibling, why, sizeof why) == dos_probe_accepted ? 0 : -1;
}

/*
 * Counts directory entries, with ".", ".." and the scan's own descriptor among them, so compare
 * two counts.
 */
#include "support/descriptors.h"

#include <dirent.h>

int OpenDescriptorCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

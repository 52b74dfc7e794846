// Preloaded into the program by a test: kills the process (SIGKILL, as a power loss or the OOM
// killer would end it) just before it renames a file to a name ending in $KILL_ON_RENAME_TO.
// With $KILL_ON_RENAME_SIGNAL it sends that signal instead (SIGINT: an operator's Ctrl+C that comes
// during the publish), and with $FAIL_FOLDER_FLUSH_AFTER_RENAME set, flushing a folder fails (EIO)
// from that rename on, as on a failing disk.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int renamedToTarget = 0;

static void KillIfNamed(const char* target) {
  const char* suffix = getenv("KILL_ON_RENAME_TO");
  if (suffix == NULL || *suffix == 0) return;
  size_t n = strlen(target), m = strlen(suffix);
  if (n < m || strcmp(target + n - m, suffix) != 0) return;
  renamedToTarget = 1;
  const char* signal = getenv("KILL_ON_RENAME_SIGNAL");
  raise(signal != NULL && *signal != 0 ? atoi(signal) : SIGKILL);
}

int fsync(int fd) {
  struct stat status;
  if (renamedToTarget && getenv("FAIL_FOLDER_FLUSH_AFTER_RENAME") != NULL && fstat(fd, &status) == 0 &&
      S_ISDIR(status.st_mode)) {
    errno = EIO;
    return -1;
  }
  int (*real)(int) = dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  KillIfNamed(to);
  int (*real)(int, const char*, int, const char*, unsigned) = dlsym(RTLD_NEXT, "renameat2");
  return real(fromDir, from, toDir, to, flags);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  KillIfNamed(to);
  int (*real)(int, const char*, int, const char*) = dlsym(RTLD_NEXT, "renameat");
  return real(fromDir, from, toDir, to);
}

int rename(const char* from, const char* to) {
  KillIfNamed(to);
  int (*real)(const char*, const char*) = dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}

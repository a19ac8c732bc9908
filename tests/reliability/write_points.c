/* Preloaded into a program under test, this library turns every write, flush, close
 * and rename that touches one folder into a numbered point, and can kill the program
 * with SIGKILL at a chosen point, make a chosen write fail as on a full disk, and cut
 * writes short so that a large file has many points.
 *
 *   SWAPWRIGHT_POINTS_DIR    absolute folder whose files are watched (required)
 *   SWAPWRIGHT_KILL_AT=K     SIGKILL just before the K-th point (1 first)
 *   SWAPWRIGHT_FAIL_AT=K     the K-th point fails: ENOSPC for a write, EIO otherwise
 *   SWAPWRIGHT_SHORT_WRITES=N  no write gives more than N bytes (a short write is legal)
 *   SWAPWRIGHT_POINTS_FILE   the number of points reached is written there at exit
 *   SWAPWRIGHT_POINTS_LOG    every point is appended there: number, call, file
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long points;
static long killAt = -1, failAt = -1;
static size_t shortWrites;
static char dir[PATH_MAX];
static size_t dirLength;
static int logFd = -1;

static long envNumber(const char* name) {
  const char* v = getenv(name);
  return v && *v ? atol(v) : -1;
}

__attribute__((constructor)) static void setUp(void) {
  const char* d = getenv("SWAPWRIGHT_POINTS_DIR");
  if (d && *d && strlen(d) < sizeof dir) {
    strcpy(dir, d);
    dirLength = strlen(dir);
  }
  killAt = envNumber("SWAPWRIGHT_KILL_AT");
  failAt = envNumber("SWAPWRIGHT_FAIL_AT");
  long s = envNumber("SWAPWRIGHT_SHORT_WRITES");
  shortWrites = s > 0 ? (size_t)s : 0;
  const char* log = getenv("SWAPWRIGHT_POINTS_LOG");
  if (log && *log) logFd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

__attribute__((destructor)) static void tearDown(void) {
  const char* f = getenv("SWAPWRIGHT_POINTS_FILE");
  if (!f || !*f) return;
  FILE* out = fopen(f, "w");
  if (!out) return;
  fprintf(out, "%ld\n", points);
  fclose(out);
}

static int inDir(const char* path) {
  return dirLength && strncmp(path, dir, dirLength) == 0 &&
         (path[dirLength] == '/' || path[dirLength] == 0);
}

/* The next definition of a function; the cast through void** is POSIX's own idiom. */
#define REAL(ret, name, ...)              \
  static ret (*real_##name)(__VA_ARGS__); \
  if (!real_##name) *(void**)(&real_##name) = dlsym(RTLD_NEXT, #name)

static char current[PATH_MAX * 2]; /* the file of the point being counted */

static int watchedFd(int fd) {
  char link[64];
  if (!dirLength || fd == logFd) return 0;
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, current, PATH_MAX - 1);
  if (n < 0) return 0;
  current[n] = 0;
  return inDir(current);
}

static int watchedPath(int dirfd, const char* p) {
  char* full = current;
  if (!dirLength || !p) return 0;
  if (p[0] == '/') {
    snprintf(current, sizeof current, "%s", p);
    return inDir(p);
  }
  if (dirfd == AT_FDCWD) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    snprintf(full, sizeof current, "%s/%s", cwd, p);
  } else {
    char link[64], base[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(link, base, sizeof base - 1);
    if (n < 0) return 0;
    base[n] = 0;
    snprintf(full, sizeof current, "%s/%s", base, p);
  }
  return inDir(full);
}

/* Counts one point; kills at the chosen one; says whether this one must fail. */
static int point(const char* call) {
  ++points;
  if (logFd >= 0) {
    char line[PATH_MAX * 2 + 64];
    const char* file = current[dirLength] ? current + dirLength : "/";
    int n = snprintf(line, sizeof line, "%ld %s %s\n", points, call, file);
    if (n > 0) {
      REAL(ssize_t, write, int, const void*, size_t);
      if (real_write(logFd, line, (size_t)n) < 0) logFd = -1;
    }
  }
  if (points == killAt) raise(SIGKILL);
  return points == failAt;
}

ssize_t write(int fd, const void* buf, size_t n) {
  REAL(ssize_t, write, int, const void*, size_t);
  if (!watchedFd(fd)) return real_write(fd, buf, n);
  if (point("write")) {
    errno = ENOSPC;
    return -1;
  }
  if (shortWrites && n > shortWrites) n = shortWrites;
  return real_write(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  REAL(ssize_t, pwrite, int, const void*, size_t, off_t);
  if (!watchedFd(fd)) return real_pwrite(fd, buf, n, off);
  if (point("write")) {
    errno = ENOSPC;
    return -1;
  }
  if (shortWrites && n > shortWrites) n = shortWrites;
  return real_pwrite(fd, buf, n, off);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  REAL(ssize_t, writev, int, const struct iovec*, int);
  if (!watchedFd(fd)) return real_writev(fd, iov, count);
  if (point("write")) {
    errno = ENOSPC;
    return -1;
  }
  if (shortWrites) {
    /* A short write: as much of the first non-empty buffer as allowed. */
    for (int i = 0; i < count; ++i) {
      if (iov[i].iov_len == 0) continue;
      REAL(ssize_t, write, int, const void*, size_t);
      size_t n = iov[i].iov_len < shortWrites ? iov[i].iov_len : shortWrites;
      return real_write(fd, iov[i].iov_base, n);
    }
  }
  return real_writev(fd, iov, count);
}

int fsync(int fd) {
  REAL(int, fsync, int);
  if (watchedFd(fd) && point("fsync")) {
    errno = EIO;
    return -1;
  }
  return real_fsync(fd);
}

int fdatasync(int fd) {
  REAL(int, fdatasync, int);
  if (watchedFd(fd) && point("fsync")) {
    errno = EIO;
    return -1;
  }
  return real_fdatasync(fd);
}

int close(int fd) {
  REAL(int, close, int);
  /* Closing a file that was only read loses nothing: not a point. */
  if (watchedFd(fd) && (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY && point("close")) {
    real_close(fd);
    errno = EIO;
    return -1;
  }
  return real_close(fd);
}

int rename(const char* from, const char* to) {
  REAL(int, rename, const char*, const char*);
  if (watchedPath(AT_FDCWD, to) && point("rename")) {
    errno = EIO;
    return -1;
  }
  return real_rename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  REAL(int, renameat, int, const char*, int, const char*);
  if (watchedPath(toDir, to) && point("rename")) {
    errno = EIO;
    return -1;
  }
  return real_renameat(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  REAL(int, renameat2, int, const char*, int, const char*, unsigned);
  if (watchedPath(toDir, to) && point("rename")) {
    errno = EIO;
    return -1;
  }
  return real_renameat2(fromDir, from, toDir, to, flags);
}

int ftruncate(int fd, off_t length) {
  REAL(int, ftruncate, int, off_t);
  if (watchedFd(fd) && point("truncate")) {
    errno = EIO;
    return -1;
  }
  return real_ftruncate(fd, length);
}

int unlink(const char* path) {
  REAL(int, unlink, const char*);
  if (watchedPath(AT_FDCWD, path) && point("unlink")) {
    errno = EIO;
    return -1;
  }
  return real_unlink(path);
}

int ftruncate64(int fd, off64_t length) {
  REAL(int, ftruncate64, int, off64_t);
  if (watchedFd(fd) && point("truncate")) {
    errno = EIO;
    return -1;
  }
  return real_ftruncate64(fd, length);
}

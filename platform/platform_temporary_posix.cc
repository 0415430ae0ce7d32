// The platform layer on POSIX systems: the packager's output while it is
// written, as a temporary file beside the output that replaces it in one step,
// with what the file it replaces had. What concerns the process (signals) and
// the resolving of the output's name are in platform_posix.cc.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>  // getentropy on macOS; glibc has it in unistd.h too
#include <sys/stat.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include "common/encode.h"
#include "platform/platform.h"

// The temporary file's name, read by the signal handlers: it is published only
// once complete and withdrawn before it is released. The folder it is in is
// held open from its making to its renaming, and both are done through that
// descriptor, so that no link swapped into the path meanwhile can lead either
// elsewhere; TemporaryBase is the name within it.
static char* volatile Temporary = nullptr;
static const char* volatile TemporaryBase = nullptr;
static volatile int TemporaryFolder = -1;

static const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

static void block_ending_signals(sigset_t* previous) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  sigprocmask(SIG_BLOCK, &set, previous);
}

static void forget_temporary() {
  sigset_t previous;
  block_ending_signals(&previous);
  char* name = Temporary;
  int folder = TemporaryFolder;
  Temporary = nullptr;
  TemporaryBase = nullptr;
  TemporaryFolder = -1;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  free(name);
  if (folder >= 0) close(folder);
}

static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

#ifndef NAME_MAX
#define NAME_MAX 255
#endif

// How much of name the temporary name keeps before its mark: all of it,
// unless the last component would then pass the longest name the system
// allows; its end is then dropped, never in the middle of a UTF-8 character.
static size_t temporary_stem(const char* name, size_t added) {
  size_t length = strlen(name);
  const char* slash = strrchr(name, '/');
  size_t start = slash != nullptr ? static_cast<size_t>(slash - name) + 1 : 0;
  if (length - start + added <= NAME_MAX) return length;
  size_t stem = start + (NAME_MAX - added);
  while (stem > start && (static_cast<unsigned char>(name[stem]) & 0xC0) == 0x80) --stem;
  return stem;
}

// Why the last CreateTemporary refused, or empty.
static char Problem[512];

static bool problem(const char* what, int error) {
  snprintf(Problem, sizeof Problem, "its %s could not be kept (%s)", what, strerror(error));
  return false;
}

#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// The folder that holds path, opened one component at a time without
// following any link: path comes from ResolveLinks, which left none in it, so
// a link found now was put there since, and is refused (ELOOP). -1 on failure.
static int open_folder_of(const char* path) {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) return open(".", kFolderFlags);
  int folder = open(path[0] == '/' ? "/" : ".", kFolderFlags);
  const char* at = path;
  while (folder >= 0 && at < slash) {
    while (*at == '/' && at < slash) ++at;
    const char* end = at;
    while (end < slash && *end != '/') ++end;
    if (end == at) break;
    size_t count = static_cast<size_t>(end - at);
    char component[NAME_MAX + 1];
    if (count > NAME_MAX) {
      close(folder);
      errno = ENAMETOOLONG;
      return -1;
    }
    memcpy(component, at, count);
    component[count] = '\0';
    int next = openat(folder, component, kFolderFlags);
    int error = errno;
    close(folder);
    errno = error;
    folder = next;
    at = end;
  }
  return folder;
}

// Linux's protected_regular and the sticky bit together, held to whatever
// the system is set to: in a sticky folder, only the owner of a file (or of
// the folder) may rename another file over it, found now rather than once the
// file is written; and in one that anyone may write to, a file that neither
// this user nor the folder's owner made was put there by someone else, who
// could then change what root writes into it, since root keeps its owner.
static bool may_replace(int folder, const struct stat* replaced) {
  uid_t user = geteuid();
  if (replaced->st_uid == user) return true;
  struct stat info;
  if (fstat(folder, &info) != 0 || (info.st_mode & S_ISVTX) == 0) return true;
  if ((info.st_mode & S_IWOTH) != 0 && replaced->st_uid != info.st_uid) {
    snprintf(Problem, sizeof Problem, "it belongs to another user, in a shared folder where that user could change it");
    return false;
  }
  if (user == 0 || info.st_uid == user) return true;
  snprintf(Problem, sizeof Problem, "it belongs to another user, in a folder where only its owner may replace it");
  return false;
}

#ifdef __linux__
static const char kAccessAcl[] = "system.posix_acl_access";

// Every extended attribute of the file from, the access ACL among them, given
// to the file to. Those the process may not set (a security label, a
// capability) are left to the system; the ACL and every other must be kept,
// or the new file could grant what the old one denied.
static bool keep_attributes(int from, int to) {
  ssize_t size = 0;
  char* names = nullptr;
  for (;;) {
    size = flistxattr(from, nullptr, 0);
    if (size < 0 && (errno == ENOTSUP || errno == ENOSYS)) size = 0;
    if (size < 0) {
      free(names);
      return problem("extended attributes", errno);
    }
    names = static_cast<char*>(my_realloc(names, static_cast<size_t>(size) + 1));
    if (size == 0) break;
    size = flistxattr(from, names, static_cast<size_t>(size));
    if (size >= 0) break;
    // Another attribute arrived meanwhile: ask again.
    if (errno != ERANGE) {
      free(names);
      return problem("extended attributes", errno);
    }
  }
  bool kept = true;
  bool acl = false;
  char* value = nullptr;
  for (ssize_t at = 0; at < size && kept; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
    const char* attribute = names + at;
    bool isAcl = strcmp(attribute, kAccessAcl) == 0;
    acl = acl || isAcl;
    ssize_t length = fgetxattr(from, attribute, nullptr, 0);
    if (length >= 0) {
      value = static_cast<char*>(my_realloc(value, static_cast<size_t>(length) + 1));
      length = fgetxattr(from, attribute, value, static_cast<size_t>(length));
    }
    if (length < 0 && errno == ENODATA) continue;  // removed meanwhile
    int error = errno;
    if (length >= 0 && fsetxattr(to, attribute, value, static_cast<size_t>(length), 0) == 0) continue;
    if (length >= 0) error = errno;
    if (!isAcl && length >= 0 && (error == EPERM || error == EACCES)) continue;
    char what[300];
    snprintf(what, sizeof what, isAcl ? "access ACL" : "extended attribute %.255s", attribute);
    kept = problem(what, error);
  }
  free(value);
  free(names);
  // A new file takes the folder's default ACL, which the old one may never
  // have had.
  if (kept && !acl && fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
    kept = problem("access ACL", errno);
  }
  return kept;
}
#else
static bool keep_attributes(int, int) { return true; }
#endif

// The new file gets what the one it replaces had: its owner (when root runs
// the packager: only root may give a file away; anyone else keeps the new file
// as their own) and group, its extended attributes and ACL, its permissions.
// The owner first: changing it may clear the set-user-ID bits that the
// permissions put back. The permissions last: setting the ACL sets them too.
bool KeepFileAttributes(int from, int to) {
  Problem[0] = '\0';
  struct stat replaced;
  struct stat made;
  if (fstat(from, &replaced) != 0 || fstat(to, &made) != 0) return problem("permissions", errno);
  if (geteuid() == 0) {
    if ((made.st_uid != replaced.st_uid || made.st_gid != replaced.st_gid) &&
        fchown(to, replaced.st_uid, replaced.st_gid) != 0) {
      return problem("owner", errno);
    }
  } else if (made.st_gid != replaced.st_gid && fchown(to, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
    return problem("group", errno);
  }
  if (!keep_attributes(from, to)) return false;
  if (fchmod(to, replaced.st_mode & 07777) != 0) return problem("permissions", errno);
  return true;
}

// The file the output replaces, opened once, without following a link and
// without waiting on a FIFO, so that everything taken from it comes from the
// one file that was checked. -1 when there is none (errno ENOENT) or it cannot
// be opened.
static int open_replaced(int folder, const char* base) {
  return openat(folder, base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int CreateTemporary(const char* name, const FileStatus* expected) {
  forget_temporary();  // one that was removed already
  Problem[0] = '\0';
  static const char kMark[] = ".tmp.";
  constexpr size_t kRandom = 6;
  size_t length = temporary_stem(name, sizeof kMark - 1 + kRandom);
  size_t total = length + sizeof kMark - 1 + kRandom;
  char* path = static_cast<char*>(my_malloc(total + 1));
  memcpy(path, name, length);
  memcpy(path + length, kMark, sizeof kMark - 1);
  memset(path + total - kRandom, 'X', kRandom);
  path[total] = '\0';
  const char* slash = strrchr(path, '/');
  const char* base = slash != nullptr ? slash + 1 : path;
  const char* finalSlash = strrchr(name, '/');
  const char* finalBase = finalSlash != nullptr ? finalSlash + 1 : name;

  int folder = open_folder_of(name);
  int replaced = folder >= 0 ? open_replaced(folder, finalBase) : -1;
  struct stat old;
  bool replacing = replaced >= 0 && fstat(replaced, &old) == 0 && S_ISREG(old.st_mode);
  // What was found when the run began must still be there: a file that came,
  // went or was swapped since is no longer the one the checks were made on.
  bool changed = false;
  if (expected != nullptr && folder >= 0) {
    bool wasFile = expected->kind == kRegularFile;
    changed = replacing != wasFile || (replacing && (static_cast<uint64_t>(old.st_dev) != expected->device ||
                                                     static_cast<uint64_t>(old.st_ino) != expected->inode));
    if (replaced < 0 && errno != ENOENT) changed = true;
  }
  bool refused = changed || (replacing && !may_replace(folder, &old));
  if (changed) snprintf(Problem, sizeof Problem, "it was replaced by another file while the run began");
  int descriptor = -1;
  for (int attempt = 0; attempt < 100 && descriptor < 0 && folder >= 0 && !refused; ++attempt) {
    unsigned char random[kRandom];
    if (getentropy(random, sizeof random) != 0) break;
    for (size_t i = 0; i < kRandom; ++i) path[total - kRandom + i] = kLetters[random[i] % 62];
    // O_EXCL: never an existing file, nor one a link points to.
    descriptor = openat(folder, base, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno != EEXIST) break;
  }
  if (descriptor < 0) {
    int error = errno;
    if (replaced >= 0) close(replaced);
    if (folder >= 0) close(folder);
    free(path);
    errno = error;
    return -1;
  }
  sigset_t previous;
  block_ending_signals(&previous);
  Temporary = path;
  TemporaryBase = base;
  TemporaryFolder = folder;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  bool kept = !replacing || KeepFileAttributes(replaced, descriptor);
  if (replaced >= 0) close(replaced);
  if (!kept) {
    close(descriptor);
    RemoveTemporary();
    forget_temporary();
    return -1;
  }
  return descriptor;
}

const char* TemporaryProblem() { return Problem[0] != '\0' ? Problem : nullptr; }

const char* TemporaryName() { return Temporary; }

bool ReplaceWithTemporary(const char* name) {
  if (Temporary == nullptr) return false;
  const char* slash = strrchr(name, '/');
  const char* base = slash != nullptr ? slash + 1 : name;
  // A signal that arrives now is held until the name is forgotten: the
  // handler must not remove a file that no longer exists under it.
  sigset_t previous;
  block_ending_signals(&previous);
  bool moved = renameat(TemporaryFolder, TemporaryBase, TemporaryFolder, base) == 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (moved) forget_temporary();
  return moved;
}

int TakeStandardOutput() {
  int descriptor = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (descriptor < 0) return -1;
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

// The name stays remembered: a signal handler must not touch the heap, and
// every caller is about to end the process.
void RemoveTemporary() {
  const char* base = TemporaryBase;
  if (base != nullptr) unlinkat(TemporaryFolder, base, 0);
}

void DiscardTemporary() {
  RemoveTemporary();
  forget_temporary();
}

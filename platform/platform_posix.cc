// The platform layer on POSIX systems (Linux, the BSDs, macOS): what concerns
// the process (signals) and where the output's name leads. The temporary file
// that becomes the output is in platform_temporary_posix.cc; files as such,
// and the standard descriptors, in platform_files_posix.cc.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/encode.h"

// The folder that holds path, as a new string.
static char* folder_of(const char* path) {
  const char* slash = strrchr(path, '/');
  size_t length = slash == nullptr ? 0 : slash == path ? 1 : static_cast<size_t>(slash - path);
  char* folder = static_cast<char*>(my_malloc(length + 2));
  if (length == 0) {
    strcpy(folder, ".");
  } else {
    memcpy(folder, path, length);
    folder[length] = '\0';
  }
  return folder;
}

// Linux's protected_symlinks: in a sticky folder that anyone may write to, a
// link is followed only by its owner, or when the folder's owner made it.
// Otherwise another user could plant it there, for root to write through it.
// Held to whatever the system is set to, and on every system.
static bool may_follow(const char* link, const struct stat* info) {
  if (info->st_uid == geteuid()) return true;
  char* folder = folder_of(link);
  struct stat holder;
  bool shared = stat(folder, &holder) == 0 && (holder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  free(folder);
  return !shared || holder.st_uid == info->st_uid;
}

// Appends count bytes and keeps the text terminated, the terminator not counted.
static void append_terminated(char** text, size_t* length, size_t* capacity, const char* bytes, size_t count) {
  AppendBytes(text, length, capacity, bytes, count);
  AppendBytes(text, length, capacity, "", 1);
  --*length;
}

// Links are followed as the system follows them when it opens a name, in every
// component and up to the same depth, but each one is held to the rule above:
// a link that another user planted in a shared folder halfway along the path
// would otherwise lead root's output into a folder of that user's choosing.
// The result names the same file through no link at all, so that a link put
// in its way later is refused when the file is made (O_NOFOLLOW) rather than
// followed. Its last component need not exist: a link that leads nowhere
// names the file it would create.
char* ResolveLinks(const char* name) {
  char* resolved = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  append_terminated(&resolved, &length, &capacity, "/", name[0] == '/' ? 1 : 0);
  // What is still to be walked: the name, then the targets of the links met.
  size_t restLength = strlen(name);
  char* rest = static_cast<char*>(my_malloc(restLength + 1));
  memcpy(rest, name, restLength + 1);
  size_t at = 0;
  for (int hops = 0;;) {
    while (rest[at] == '/') ++at;
    if (rest[at] == '\0') break;
    const char* component = rest + at;
    while (rest[at] != '/' && rest[at] != '\0') ++at;
    size_t count = static_cast<size_t>(rest + at - component);
    if (count == 1 && component[0] == '.') continue;
    if (count == 2 && component[0] == '.' && component[1] == '.') {
      // No component walked so far is a link, so ".." leaves the last one,
      // as the system would; above the root is the root.
      char* last = strrchr(resolved, '/');
      const char* start = last != nullptr ? last + 1 : resolved;
      if (*start != '\0' && strcmp(start, "..") != 0) {
        length = last == nullptr ? 0 : last == resolved ? 1 : static_cast<size_t>(last - resolved);
        resolved[length] = '\0';
        continue;
      }
      if (strcmp(resolved, "/") == 0) continue;
    }
    size_t before = length;
    if (length > 0 && resolved[length - 1] != '/') append_terminated(&resolved, &length, &capacity, "/", 1);
    append_terminated(&resolved, &length, &capacity, component, count);
    struct stat info;
    if (lstat(resolved, &info) != 0) {
      // Nothing further can be resolved: the rest stands as it is, and
      // making the file fails there or makes its last component.
      append_terminated(&resolved, &length, &capacity, rest + at, strlen(rest + at));
      break;
    }
    if (!S_ISLNK(info.st_mode)) continue;
    // A loop, or a link the system would not follow: opening the name would
    // fail, and the link must not be replaced by a file.
    if (++hops > 40 || !may_follow(resolved, &info)) {
      errno = hops > 40 ? ELOOP : EACCES;
      free(resolved);
      free(rest);
      return nullptr;
    }
    size_t room = info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : 4096;
    char* target = static_cast<char*>(my_malloc(room));
    ssize_t got = readlink(resolved, target, room);
    if (got <= 0 || static_cast<size_t>(got) >= room) {
      // Changed meanwhile: kept as a name, which making the file refuses.
      free(target);
      continue;
    }
    // The target takes the link's place in what is left to walk: an absolute
    // one from the root, a relative one from the link's folder.
    size_t targetLength = static_cast<size_t>(got);
    restLength = strlen(rest + at);
    char* next = static_cast<char*>(my_malloc(targetLength + restLength + 1));
    memcpy(next, target, targetLength);
    memcpy(next + targetLength, rest + at, restLength + 1);
    free(target);
    free(rest);
    rest = next;
    at = 0;
    length = rest[0] == '/' ? 0 : before;
    append_terminated(&resolved, &length, &capacity, "/", rest[0] == '/' ? 1 : 0);
  }
  // "name/" names a folder, which the output then cannot be.
  size_t end = strlen(rest);
  if (end > 0 && rest[end - 1] == '/' && length > 0 && resolved[length - 1] != '/') {
    append_terminated(&resolved, &length, &capacity, "/", 1);
  }
  free(rest);
  if (length == 0) append_terminated(&resolved, &length, &capacity, ".", 1);
  return resolved;
}

static const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

static void end_by_signal(int signal) {
  RemoveTemporary();
  EndBySignal(signal);
}

static void mapping_lost(int) { ResourceCutShort(); }

void InstallSignalHandlers() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  for (int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  action.sa_handler = end_by_signal;
  for (int signal : kEndingSignals) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  action.sa_handler = mapping_lost;
  sigaction(SIGBUS, &action, nullptr);
}

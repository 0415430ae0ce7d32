#include "common/replace.h"

#include <cstdlib>
#include <cstring>

#include "common/encode.h"
#include "platform/platform.h"

// Reads one byte past length, so that a longer file is told from an equal one.
static bool holds_exactly(const char* name, const char* bytes, size_t length) {
  int descriptor = OpenForReading(name);
  if (descriptor < 0) return false;
  unsigned char* data = static_cast<unsigned char*>(my_malloc(length + 1));
  bool failed = false;
  size_t got = ReadFully(descriptor, data, length + 1, &failed);
  CloseDescriptor(descriptor);
  bool same = !failed && got == length && memcmp(data, bytes, length) == 0;
  free(data);
  return same;
}

bool ReplaceIfChanged(const char* name, const FileStatus* replaced, const char* bytes, size_t length) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes);
  if (replaced->kind == kRegularFile && holds_exactly(name, bytes, length)) return true;
  if (replaced->kind == kOtherFile) {
    int descriptor = OpenForWriting(name);
    bool done = descriptor >= 0 && WriteFully(descriptor, data, length);
    if (descriptor >= 0) CloseDescriptor(descriptor);
    return done;
  }
  if (replaced->kind != kNoFile && (replaced->kind != kRegularFile || !CanWrite(name))) return false;
  // A file its owner made read-only stays as it is, as the Blorb file does.
  int descriptor = CreateTemporary(name, replaced);
  if (descriptor < 0) return false;
  bool written = WriteFully(descriptor, data, length);
  CloseDescriptor(descriptor);
  bool done = written && ReplaceWithTemporary(name);
  if (!done) DiscardTemporary();
  return done;
}

/*
 * Encodes values as big-endian bytes and space-padded four-byte identifiers, to a stream or into
 * memory. It also makes escaped copies of texts for messages, kept in a four-slot ring that
 * ShownPrefix fills in turn and ReleaseShown empties.
 */
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "common/encode.h"
#include "common/escape.h"
#include "platform/platform.h"

char* MyName = nullptr;
int64_t Line = 0;
const char* ControlName = "";
const char* OutputName = "";
FILE* OutputFile = nullptr;
int64_t WarningsGiven = 0;

// Goes through str_long so both encodings share one byte order: 258 is written as 00 00 01 02.
void write_int(FILE* stream, uint32_t value) {
  unsigned char bytes[4];
  str_long(bytes, value);
  fwrite(bytes, 1, 4, stream);
}

void write_id(FILE* stream, const char* text) {
  size_t length = strlen(text);
  fwrite(text, 1, length, stream);
  // Only a text shorter than four bytes is padded: "AB" becomes "AB" and two spaces.
  for (; length < 4; ++length) putc(' ', stream);
}

void str_long(unsigned char* buffer, uint32_t value) {
  buffer[0] = static_cast<unsigned char>(value >> 24);
  buffer[1] = static_cast<unsigned char>(value >> 16);
  buffer[2] = static_cast<unsigned char>(value >> 8);
  buffer[3] = static_cast<unsigned char>(value);
}

void str_short(unsigned char* buffer, uint32_t value) {
  buffer[0] = static_cast<unsigned char>(value >> 8);
  buffer[1] = static_cast<unsigned char>(value);
}

void str_id(unsigned char* buffer, const char* text) {
  size_t i = 0;
  for (; text[i] != '\0'; ++i) buffer[i] = static_cast<unsigned char>(text[i]);
  for (; i < 4; ++i) buffer[i] = ' ';
}

char* ShortProgramName(const char* path) {
  const char* tail = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsPathSeparator(*p)) tail = p + 1;
  }
  size_t length = strlen(tail);
  char* name = static_cast<char*>(my_malloc(length + 1));
  memcpy(name, tail, length + 1);
  // Searched only in the copied last component, so a dot in a folder name is never taken for the
  // extension.
  char* dot = strrchr(name, '.');
  if (dot != nullptr) *dot = '\0';
  return name;
}

// The escaped copies made last, released in turn as new ones are made.
constexpr int kShownCopies = 4;
static char* ShownCopies[kShownCopies];
static int NextShownCopy = 0;

const char* ShownPrefix(const char* text, size_t count) {
  size_t length = 0;
  while (length < count && text[length] != '\0') ++length;
  // A first pass with no buffer only counts. Escaping never shortens a byte, so an equal count
  // means nothing was escaped.
  size_t room = EscapeText(text, length, kEscapeControls, nullptr) + 1;
  if (room == length + 1 && text[length] == '\0') return text;
  char* copy = static_cast<char*>(my_malloc(room));
  copy[EscapeText(text, length, kEscapeControls, copy)] = '\0';
  // Frees the copy made four copies ago, so the fifth copy releases the first; freeing a
  // still-empty slot does nothing.
  free(ShownCopies[NextShownCopy]);
  ShownCopies[NextShownCopy] = copy;
  NextShownCopy = (NextShownCopy + 1) % kShownCopies;
  return copy;
}

const char* Shown(const char* text) { return ShownPrefix(text, SIZE_MAX); }

void ReleaseShown() {
  for (char*& copy : ShownCopies) {
    free(copy);
    copy = nullptr;
  }
}

void StartWarning(int64_t line) {
  ++WarningsGiven;
  fprintf(stderr, "%s: Warning: %" PRId64 ": ", MyName, line);
}

void ReportNameProblem(const char* name) {
  const char* problem = NameProblem(name);
  if (problem != nullptr) printf("%s: Error: \"%s\" %s.\n", MyName, Shown(name), problem);
}

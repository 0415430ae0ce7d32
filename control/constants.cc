// Checks on the names the constants listing gives pictures and sounds. The
// listing, and the include of a --constants run, are read by the Inform 6
// compiler, so a name it would not take breaks the game's build far from its
// cause, and a name that is no identifier at all can carry code of its own
// into the include.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "common/encode.h"
#include "control/chunk.h"

// The longest name Inform takes, prefix included.
constexpr size_t kMaxInformName = 32;

// Every name listed so far with the record that listed it: an
// open-addressing table that doubles when half full. Inform does not tell
// letter case apart, so neither do the hash and the comparison, and the entry
// keeps the first spelling for the message about a later one.
struct NameEntry {
  char* name;  // null marks an empty slot
  int64_t record;
};

static NameEntry* Names = nullptr;
static size_t NamesCapacity = 0;
static size_t NamesCount = 0;

static unsigned char folded(char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

static bool same_to_inform(const char* a, const char* b) {
  while (*a != '\0' && folded(*a) == folded(*b)) {
    ++a;
    ++b;
  }
  return folded(*a) == folded(*b);
}

static size_t slot_of(const char* name, size_t capacity) {
  uint64_t hash = 1469598103934665603u;
  for (; *name != '\0'; ++name) hash = (hash ^ folded(*name)) * 1099511628211u;
  return static_cast<size_t>(hash ^ (hash >> 29)) & (capacity - 1);
}

static NameEntry* find(NameEntry* table, size_t capacity, const char* name) {
  size_t slot = slot_of(name, capacity);
  while (table[slot].name != nullptr && !same_to_inform(table[slot].name, name)) slot = (slot + 1) & (capacity - 1);
  return &table[slot];
}

// ASCII letters, digits and underscores, not starting with a digit: what
// Inform takes as a name. Anything else, a space or a semicolon above all,
// ends the name where the include would go on with the rest as source.
static bool is_identifier(const char* name) {
  if (*name >= '0' && *name <= '9') return false;
  for (; *name != '\0'; ++name) {
    char c = *name;
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

// The entry of the name's earlier spelling, or null when this is the first
// and the table took the name.
static const NameEntry* remember(char* name) {
  if (2 * (NamesCount + 1) > NamesCapacity) {
    size_t capacity = NamesCapacity == 0 ? 64 : 2 * NamesCapacity;
    NameEntry* table = static_cast<NameEntry*>(my_malloc(capacity * sizeof(NameEntry)));
    memset(table, 0, capacity * sizeof(NameEntry));
    for (size_t i = 0; i < NamesCapacity; ++i) {
      if (Names[i].name != nullptr) *find(table, capacity, Names[i].name) = Names[i];
    }
    free(Names);
    Names = table;
    NamesCapacity = capacity;
  }
  NameEntry* entry = find(Names, NamesCapacity, name);
  if (entry->name != nullptr) return entry;
  entry->name = name;
  entry->record = Line;
  ++NamesCount;
  return nullptr;
}

// A name Inform refuses is an error in a --constants run, whose include must
// compile, and a warning in a packing run, whose listing is only printed.
// Errors go where every error goes, warnings to standard error.
static FILE* start_problem() {
  if (!ListOnly) {
    StartWarning(Line);
    return stderr;
  }
  printf("%s: Error: %" PRId64 ": ", MyName, Line);
  NotPacked();
  return stdout;
}

// Whether Inform takes the name, after telling what is wrong with it.
static bool check_constant_name(const char* prefix, const char* shortName) {
  size_t prefixLength = strlen(prefix);
  size_t shortLength = strlen(shortName);
  char* name = static_cast<char*>(my_malloc(prefixLength + shortLength + 1));
  memcpy(name, prefix, prefixLength);
  memcpy(name + prefixLength, shortName, shortLength + 1);
  bool taken = true;
  // ".png" and ".hidden" leave nothing after the prefix: "image_" is an
  // identifier, but one that tells the game nothing about the picture.
  if (shortLength == 0) {
    StartWarning(Line);
    fprintf(stderr,
            "Constant name \"%s\" takes nothing from the file's name, which is all "
            "extension: the game cannot tell what it names\n",
            name);
  } else if (!is_identifier(name)) {
    FILE* out = start_problem();
    fprintf(out,
            "Constant name \"%s\" is not an Inform identifier (ASCII letters, digits and "
            "underscores, not starting with a digit)%s\n",
            Shown(name), ListOnly ? "" : ": its listing line cannot be pasted into a game");
    taken = false;
  } else if (prefixLength + shortLength > kMaxInformName) {
    FILE* out = start_problem();
    fprintf(out, "Constant name \"%s\" is longer than the %zu characters Inform takes%s\n", name, kMaxInformName,
            ListOnly ? "" : ": its listing line cannot be pasted into a game");
    taken = false;
  }
  const NameEntry* earlier = remember(name);
  if (earlier == nullptr) return taken;
  FILE* out = start_problem();
  if (strcmp(earlier->name, name) == 0) {
    fprintf(out, "Constant name \"%s\" repeats that of record %" PRId64 ": %s\n", Shown(name), earlier->record,
            ListOnly ? "Inform takes a constant only once" : "the game can name only one of the two");
  } else {
    fprintf(out,
            "Constant name \"%s\" differs from that of record %" PRId64
            ", \"%s\", only in letter case, which Inform does not tell apart%s\n",
            Shown(name), earlier->record, Shown(earlier->name),
            ListOnly ? "" : ": the game can name only one of the two");
  }
  free(name);
  return false;
}

bool ListOnly = false;

// The include text of a ListOnly run, as it grows.
static char* Include = nullptr;
static size_t IncludeLength = 0;
static size_t IncludeCapacity = 0;

static void append_include(const char* text, size_t length) {
  AppendBytes(&Include, &IncludeLength, &IncludeCapacity, text, length);
}

void ListConstant(const char* prefix, const char* shortName, int32_t number) {
  // The listing shows every name, control bytes escaped as in every message,
  // and the warning after it says what Inform would make of it. The include
  // holds only names Inform takes as they stand.
  if (!ListOnly) {
    printf("constant %s%s %" PRId32 "\n", prefix, Shown(shortName), number);
    check_constant_name(prefix, shortName);
    return;
  }
  if (!check_constant_name(prefix, shortName)) return;
  char digits[16];
  int count = snprintf(digits, sizeof digits, " %" PRId32 ";\n", number);
  append_include("Constant ", 9);
  append_include(prefix, strlen(prefix));
  append_include(shortName, strlen(shortName));
  append_include(digits, static_cast<size_t>(count));
}

const char kIncludeFirstLine[] = "! The pictures and sounds of the Blorb file, by number: written by blorbpack\n";

char* TakeInclude(size_t* length) {
  size_t commentLength = strlen(kIncludeFirstLine);
  char* text = static_cast<char*>(my_malloc(commentLength + IncludeLength));
  memcpy(text, kIncludeFirstLine, commentLength);
  if (IncludeLength > 0) memcpy(text + commentLength, Include, IncludeLength);
  *length = commentLength + IncludeLength;
  free(Include);
  Include = nullptr;
  IncludeLength = 0;
  IncludeCapacity = 0;
  return text;
}

void ResetConstantNames() {
  for (size_t i = 0; i < NamesCapacity; ++i) free(Names[i].name);
  free(Names);
  Names = nullptr;
  NamesCapacity = 0;
  NamesCount = 0;
}

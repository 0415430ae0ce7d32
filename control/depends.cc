// The dependency file of a packing run: the Blorb file depends on the control
// file and on every file a record names, whether or not it could be opened, so
// that a build packs again when any of them appears, changes or goes.
#include <cstdlib>
#include <cstring>

#include "common/encode.h"
#include "control/chunk.h"

bool NoteDependencies = false;

// The names records gave, each escaped and ended by a line feed.
static char* Names = nullptr;
static size_t NamesLength = 0;
static size_t NamesCapacity = 0;

// Characters that make reads as syntax wherever they stand, and those at which
// Ninja ends a name. Ninja keeps a backslash before any of them, so no escape
// brings them back to both.
static const struct {
  char c;
  const char* reason;
} kMisread[] = {
    {'=', "make reads \"=\" in it as an assignment"},
    {';', "make reads \";\" in it as the start of a recipe"},
    {'|', "make reads \"|\" in it as the start of order-only prerequisites"},
    {'%', "make reads \"%\" in it as a pattern"},
    {'"', "Ninja ends a name at a double quote"},
    {'\'', "Ninja ends a name at an apostrophe"},
    {'`', "Ninja ends a name at a backquote"},
    {'&', "Ninja ends a name at \"&\""},
    {'*', "Ninja ends a name at \"*\""},
    {'<', "Ninja ends a name at \"<\""},
    {'>', "Ninja ends a name at \">\""},
    {'?', "Ninja ends a name at \"?\""},
    {'^', "Ninja ends a name at \"^\""},
};

const char* DependencyNameProblem(const char* name) {
  if (*name == '\0') return "it is empty";
  for (const char* p = name; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\n' || c == '\r') return "it holds a line end";
    // A tab among them: make takes it for a space, Ninja ends the name.
    if (c < 0x20 || c == 0x7f) return "Ninja ends a name at a control character";
    for (const auto& misread : kMisread) {
      if (*p == misread.c) return misread.reason;
    }
    // Make halves the backslashes before an escaped character, Ninja keeps
    // them (and ends the name at "$" after one).
    if (c == '\\' && (p[1] == '#' || p[1] == '$' || p[1] == ':')) {
      return "make and Ninja read a \"\\\" before \"#\", \"$\" or \":\" differently";
    }
  }
  size_t length = strlen(name);
  const char last = name[length - 1];
  // Make takes it to escape what follows, Ninja drops it.
  if (last == '\\') return "make and Ninja misread a \"\\\" at its end";
  if (last == ' ') return "make drops a space at its end";
  if (last == ':') return "Ninja misreads a \":\" at its end";
  if (last == ')' && strchr(name, '(') != nullptr) return "make reads \"NAME(MEMBER)\" as a member of an archive";
  const char* open = strchr(name, '[');
  if (open != nullptr && strchr(open, ']') != nullptr) return "make reads \"[...]\" in it as a wildcard";
  // Both drop a leading "./"; make reads what is left at the start.
  const char* start = name;
  while (start[0] == '.' && start[1] == '/') {
    start += 2;
    while (*start == '/') ++start;
  }
  if (*start == '~') return "make reads a \"~\" at its start as a home folder";
  // The empty rule each name gets would be a special target (".SILENT:") or
  // a suffix rule (".c.o:") rather than a rule for the file.
  if (*start == '.' && strchr(start, '/') == nullptr) {
    return "make may read a name that starts with \".\" as a special target or a suffix rule";
  }
  return nullptr;
}

// Only for names DependencyNameProblem accepts: "$" doubles, and a space, a
// "#" or a ":" takes a backslash. Make and Ninja both halve the backslashes
// right before an escaped space, so those double; the others never follow a
// backslash.
static void append_escaped(char** text, size_t* length, size_t* capacity, const char* name) {
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == ' ') {
      for (const char* q = p; q > name && q[-1] == '\\'; --q) AppendBytes(text, length, capacity, "\\", 1);
      AppendBytes(text, length, capacity, "\\", 1);
    } else if (*p == '#' || *p == ':') {
      AppendBytes(text, length, capacity, "\\", 1);
    } else if (*p == '$') {
      AppendBytes(text, length, capacity, "$", 1);
    }
    AppendBytes(text, length, capacity, p, 1);
  }
}

// A record's argument ends at a line end, so no name holds one: it separates
// the escaped names.
void NoteDependency(const char* name) {
  if (!NoteDependencies) return;
  append_escaped(&Names, &NamesLength, &NamesCapacity, name);
  AppendBytes(&Names, &NamesLength, &NamesCapacity, "\n", 1);
}

char* TakeDependencyRule(const char* output, const char* control, size_t* length) {
  char* rule = nullptr;
  size_t ruleLength = 0;
  size_t capacity = 0;
  char* names = nullptr;
  size_t namesLength = 0;
  size_t namesCapacity = 0;
  append_escaped(&names, &namesLength, &namesCapacity, control);
  AppendBytes(&names, &namesLength, &namesCapacity, "\n", 1);
  if (NamesLength > 0) AppendBytes(&names, &namesLength, &namesCapacity, Names, NamesLength);

  append_escaped(&rule, &ruleLength, &capacity, output);
  AppendBytes(&rule, &ruleLength, &capacity, ":", 1);
  for (size_t from = 0, to; from < namesLength; from = to + 1) {
    to = static_cast<size_t>(static_cast<const char*>(memchr(names + from, '\n', namesLength - from)) - names);
    AppendBytes(&rule, &ruleLength, &capacity, " ", 1);
    AppendBytes(&rule, &ruleLength, &capacity, names + from, to - from);
  }
  AppendBytes(&rule, &ruleLength, &capacity, "\n", 1);
  for (size_t from = 0, to; from < namesLength; from = to + 1) {
    to = static_cast<size_t>(static_cast<const char*>(memchr(names + from, '\n', namesLength - from)) - names);
    AppendBytes(&rule, &ruleLength, &capacity, "\n", 1);
    AppendBytes(&rule, &ruleLength, &capacity, names + from, to - from);
    AppendBytes(&rule, &ruleLength, &capacity, ":\n", 2);
  }
  free(names);
  free(Names);
  Names = nullptr;
  NamesLength = 0;
  NamesCapacity = 0;
  *length = ruleLength;
  return rule;
}

char* DependencyRuleStart(const char* output) {
  char* start = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  append_escaped(&start, &length, &capacity, output);
  AppendBytes(&start, &length, &capacity, ":", 2);
  return start;
}

#include "driver/options.h"

#include <cstring>

// "--NAME FILE" or "--NAME=FILE" at argv[*next]: true, with *file set, to ""
// when the command line ends first, which the caller reports as "--NAME=" is.
static bool file_option(const char* name, int argc, char** argv, int* next, const char** file) {
  const char* option = argv[*next];
  size_t length = strlen(name);
  if (strncmp(option, name, length) != 0) return false;
  if (option[length] == '=') {
    *file = option + length + 1;
  } else if (option[length] != '\0') {
    return false;
  } else if (*next + 1 < argc) {
    *file = argv[++*next];
  } else {
    *file = "";
  }
  return true;
}

int ReadOptions(int argc, char** argv, Options* options) {
  *options = Options{false, false, false, nullptr, nullptr, false, nullptr};
  int next = 1;
  for (; next < argc; ++next) {
    const char* option = argv[next];
    if (strcmp(option, "--") == 0) {
      options->ended = true;
      ++next;
      break;
    }
    if (strcmp(option, "-q") == 0 || strcmp(option, "--quiet") == 0) {
      options->quiet = true;
    } else if (strcmp(option, "--strict") == 0) {
      options->strict = true;
    } else if (strcmp(option, "--constants") == 0) {
      options->constants = true;
    } else if (!file_option("--depfile", argc, argv, &next, &options->depfile) &&
               !file_option("--ifiction", argc, argv, &next, &options->ifiction)) {
      break;
    }
  }
  if (options->depfile != nullptr && options->depfile[0] == '\0') {
    options->problem = "--depfile needs the name of the dependency file";
  } else if (options->ifiction != nullptr && options->ifiction[0] == '\0') {
    options->problem = "--ifiction needs the name of the iFiction record";
  } else if (options->constants && options->ifiction != nullptr) {
    // The include comes from the control file alone; the record needs the
    // story and the cover packed.
    options->problem = "--constants takes no --ifiction";
  } else if (options->constants && options->depfile != nullptr) {
    // Nothing is packed, so there is nothing to depend on.
    options->problem = "--constants takes no --depfile";
  } else if (options->constants && next >= argc) {
    options->problem = "--constants needs the name of the control file";
  }
  return next;
}

bool IsOptionName(const char* argument) {
  static const char* const kNames[] = {"-q",         "--quiet", "--strict",  "--constants", "--depfile",
                                       "--ifiction", "--help",  "--version", "--"};
  for (const char* name : kNames) {
    if (strcmp(argument, name) == 0) return true;
  }
  return strncmp(argument, "--depfile=", 10) == 0 || strncmp(argument, "--ifiction=", 11) == 0;
}

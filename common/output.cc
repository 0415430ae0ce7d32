#include "common/output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/encode.h"
#include "common/faults.h"
#include "common/replace.h"

// One output of the run: its name as given, where it leads (links followed),
// what stood there when the run began (kind kNoFile when nothing did), and
// which standard streams (1 and 2) it was before the messages were moved off.
struct Output {
  char* name;         // null: the run writes no such file
  char* signature;    // how its files begin; null for the Blorb file's own test
  char* finalName;    // null when the name could not be resolved
  int resolveError;   // errno of that failure
  FileStatus replaced;
  bool wasStream[3];
};

static Output Outputs[kOutputRoles];
static FileStatus Control;
// The Blorb file being written, and whether it goes straight where its name
// leads (a device, a FIFO, standard output) rather than to a temporary file.
static FileStatus Written;
static bool WrittenDirectly = false;

// How each output is named at the head of a message, and within one.
static const char* const kTitle[kOutputRoles] = {"Blorb Output File", "Include File", "Dependency File"};
static const char* const kWord[kOutputRoles] = {"output file", "include file", "dependency file"};

static char* copy_of(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = strlen(text);
  char* copy = static_cast<char*>(my_malloc(length + 1));
  memcpy(copy, text, length + 1);
  return copy;
}

void ForgetOutputs() {
  for (Output& output : Outputs) {
    free(output.name);
    free(output.signature);
    free(output.finalName);
    memset(&output, 0, sizeof output);
  }
  memset(&Control, 0, sizeof Control);
  memset(&Written, 0, sizeof Written);
  WrittenDirectly = false;
}

static bool is_standard_output_name(int role, const char* name) {
  return role == kBlorbOutput && strcmp(name, "-") == 0;
}

void TakeOutputName(int role, const char* name, const char* signature) {
  Output& output = Outputs[role];
  output.name = copy_of(name);
  output.signature = copy_of(signature);
  if (is_standard_output_name(role, name)) return;
  output.finalName = ResolveLinks(name);
  if (output.finalName == nullptr) {
    output.resolveError = errno;
    return;
  }
  // Some names lead to a file only through the system's own links, which
  // point nowhere that can be named (/dev/stdout on a pipe).
  if (!StatusOfName(output.finalName, &output.replaced) && StatusOfName(name, &output.replaced)) {
    free(output.finalName);
    output.finalName = copy_of(name);
  }
}

void KeepMessagesOffOutputs() {
  bool was[3] = {false, false, false};
  FileStatus stream;
  for (Output& output : Outputs) {
    if (output.name == nullptr || output.replaced.kind != kRegularFile) continue;
    for (int descriptor = 1; descriptor <= 2; ++descriptor) {
      output.wasStream[descriptor] = StatusOfDescriptor(descriptor, &stream) && SameFile(&stream, &output.replaced);
      was[descriptor] = was[descriptor] || output.wasStream[descriptor];
    }
  }
  fflush(stdout);
  fflush(stderr);
  if (was[1]) MoveStandardStream(1, was[2] ? -1 : 2);
  if (was[2]) MoveStandardStream(2, was[1] ? -1 : 1);
}

static bool is_standard_stream(const Output& output, int descriptor) {
  FileStatus stream;
  return output.wasStream[descriptor] ||
         (StatusOfDescriptor(descriptor, &stream) && SameFile(&stream, &output.replaced));
}

// Whether the file at name begins as the role's files begin. A Blorb file,
// even one cut short by an earlier run, begins with "FORM", a length and
// "IFRS"; other IFF files (AIFF sounds, saved games) begin with "FORM" too. A
// file that cannot be read cannot be told apart, and stays.
static bool looks_like_its_own(const Output& output) {
  FILE* file = OpenStreamForReading(output.finalName);
  if (file == nullptr) return false;
  bool own = false;
  if (output.signature == nullptr) {
    char start[12];
    own = fread(start, 1, sizeof start, file) == sizeof start && memcmp(start, "FORM", 4) == 0 &&
          memcmp(start + 8, "IFRS", 4) == 0;
  } else {
    size_t length = strlen(output.signature);
    char* start = static_cast<char*>(my_malloc(length + 1));
    own = fread(start, 1, length, file) == length && memcmp(start, output.signature, length) == 0;
    free(start);
  }
  fclose(file);
  return own;
}

// The refusals of one output that is a file by name, in the order a user
// would look for the cause. False after the message.
static bool check_output(int role) {
  Output& output = Outputs[role];
  const char* name = output.name;
  if (output.finalName == nullptr && output.resolveError == EACCES) {
    printf("%s: Error: %s \"%s\" leads through a symbolic link that another user made in a shared folder.\n", MyName,
           kTitle[role], Shown(name));
    return false;
  }
  // A folder cannot be replaced by a file, nor can an empty name be made one:
  // told now rather than after every record was read.
  if (output.finalName == nullptr || name[0] == '\0' || output.replaced.kind == kDirectory) {
    if (role == kBlorbOutput) {
      printf("%s: Error: Can't open Blorb Output File \"%s\"\n.", MyName, Shown(name));
    } else {
      printf("%s: Error: Can't write %s \"%s\": %s.\n", MyName, kWord[role], Shown(name),
             name[0] == '\0' ? "the name is empty" : output.finalName == nullptr ? "its links go round in a loop"
                                                                                  : "it is a folder");
    }
    return false;
  }
  if (SameFile(&output.replaced, &Control)) {
    printf("%s: Error: Blorb Control File \"%s\" is also the %s.\n", MyName, Shown(ControlName), kWord[role]);
    return false;
  }
  for (int other = 0; other < role; ++other) {
    const Output& earlier = Outputs[other];
    if (earlier.name == nullptr) continue;
    bool same = SameFile(&output.replaced, &earlier.replaced) ||
                (earlier.finalName != nullptr && strcmp(earlier.finalName, output.finalName) == 0);
    if (same) {
      printf("%s: Error: %s \"%s\" is also the %s.\n", MyName, kTitle[role], Shown(name), kWord[other]);
      return false;
    }
  }
  // A device such as /dev/null may well be standard output too; a file or a
  // pipe would get the messages mixed into the output.
  const char* refusal = nullptr;
  if (output.replaced.kind != kNoFile && !output.replaced.isDevice) {
    if (is_standard_stream(output, 1)) {
      refusal = "is also standard output";
    } else if (is_standard_stream(output, 2)) {
      refusal = "is also standard error";
    }
  }
  if (refusal == nullptr && output.replaced.kind == kRegularFile && output.replaced.size > 0 &&
      !looks_like_its_own(output)) {
    if (role == kBlorbOutput) {
      refusal = "exists and is not a Blorb file";
    } else if (role == kIncludeOutput) {
      refusal = "exists and is not an include that blorbpack wrote";
    } else {
      printf("%s: Error: Dependency File \"%s\" exists and is not a rule that blorbpack wrote for \"%s\".\n",
             MyName, Shown(name), Shown(Outputs[kBlorbOutput].name));
      return false;
    }
  }
  if (refusal != nullptr) {
    printf("%s: Error: %s \"%s\" %s.\n", MyName, kTitle[role], Shown(name), refusal);
    return false;
  }
  if (role == kBlorbOutput || output.replaced.kind == kOtherFile) return true;
  // The include and the dependency file are written last, after the Blorb
  // file is in place: whatever would stop them is found now, by making their
  // temporary file once, as writing them will.
  const char* problem = nullptr;
  bool writable = output.replaced.kind == kNoFile || CanWrite(output.finalName);
  int descriptor = writable ? CreateTemporary(output.finalName, &output.replaced) : -1;
  if (descriptor >= 0) {
    CloseDescriptor(descriptor);
    DiscardTemporary();
    return true;
  }
  problem = writable ? TemporaryProblem() : nullptr;
  if (problem != nullptr) {
    printf("%s: Error: %s \"%s\" cannot be replaced: %s.\n", MyName, kTitle[role], Shown(name), Shown(problem));
  } else {
    ReportNameProblem(name);
    printf("%s: Error: Can't write %s \"%s\": %s.\n", MyName, kWord[role], Shown(name),
           writable ? "its folder is missing or cannot be written" : "its owner made it read-only");
  }
  return false;
}

bool CheckOutputs(const FileStatus* control) {
  Control = *control;
  for (int role = 0; role < kOutputRoles; ++role) {
    if (Outputs[role].name == nullptr || is_standard_output_name(role, Outputs[role].name)) continue;
    if (!check_output(role)) return false;
  }
  return true;
}

// "-" is standard output, whatever it is: the Blorb file goes there as it is
// written, and the messages and the listing go to standard error instead.
static bool open_standard_output() {
  Output& output = Outputs[kBlorbOutput];
  StatusOfDescriptor(1, &output.replaced);
  const char* refusal = nullptr;
  if (SameFile(&output.replaced, &Control)) {
    printf("%s: Error: Blorb Control File \"%s\" is also the output file.\n", MyName, Shown(ControlName));
    return false;
  }
  if (!output.replaced.isDevice && is_standard_stream(output, 2)) refusal = "is also standard error";
  int descriptor = refusal == nullptr ? TakeStandardOutput() : -1;
  if (descriptor >= 0) {
    WrittenDirectly = true;
    StatusOfDescriptor(descriptor, &Written);
    OutputFile = OutputStream(descriptor);
    if (OutputFile == nullptr) CloseDescriptor(descriptor);
  }
  if (refusal != nullptr) {
    printf("%s: Error: Blorb Output File \"-\" %s.\n", MyName, refusal);
  } else if (OutputFile == nullptr) {
    printf("%s: Error: Can't open Blorb Output File \"-\"\n.", MyName);
  }
  return OutputFile != nullptr;
}

bool OpenBlorbOutput() {
  Output& output = Outputs[kBlorbOutput];
  if (is_standard_output_name(kBlorbOutput, output.name)) return open_standard_output();
  int descriptor = -1;
  const char* problem = nullptr;
  if (output.replaced.kind == kOtherFile) {
    WrittenDirectly = true;
    descriptor = OpenForWriting(output.finalName);
  } else if (output.replaced.kind == kNoFile || CanWrite(output.finalName)) {
    // A file its owner made read-only stays as it is, as when it was opened
    // for writing in place.
    descriptor = CreateTemporary(output.finalName, &output.replaced);
    if (descriptor < 0) problem = TemporaryProblem();
  }
  if (descriptor >= 0) {
    StatusOfDescriptor(descriptor, &Written);
    OutputFile = OutputStream(descriptor);
    if (OutputFile == nullptr) {
      CloseDescriptor(descriptor);
      RemoveTemporary();
    }
  }
  if (problem != nullptr) {
    printf("%s: Error: Blorb Output File \"%s\" cannot be replaced: %s.\n", MyName, Shown(output.name),
           Shown(problem));
    return false;
  }
  if (OutputFile == nullptr) {
    ReportNameProblem(output.name);
    printf("%s: Error: Can't open Blorb Output File \"%s\"\n.", MyName, Shown(output.name));
    return false;
  }
  return true;
}

bool OutputIsStream() { return WrittenDirectly; }

void CloseBlorbOutput() {
  FILE* output = OutputFile;
  OutputFile = nullptr;
  if (fclose(output) != 0) {
    printf("%s: Error: Can't write Blorb Output File \"%s\".\n", MyName, Shown(OutputName));
    AbandonOutput();
  }
  // The listing belongs to the result as much as the file: a build that
  // lost it must not find a new file in place either.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "%s: Error: Can't write standard output.\n", MyName);
    RemoveTemporary();
    exit(1);
  }
  if (!WrittenDirectly && !ReplaceOutput(Outputs[kBlorbOutput].finalName)) {
    printf("%s: Error: Can't write Blorb Output File \"%s\".\n", MyName, Shown(OutputName));
    AbandonOutput();
  }
}

void DiscardBlorbOutput() {
  fclose(OutputFile);
  OutputFile = nullptr;
  DiscardTemporary();
}

bool WriteTextOutput(int role, const char* bytes, size_t length) {
  const Output& output = Outputs[role];
  if (ReplaceIfChanged(output.finalName, &output.replaced, bytes, length)) return true;
  const char* problem = TemporaryProblem();
  if (problem != nullptr) {
    printf("%s: Error: %s \"%s\" cannot be replaced: %s.\n", MyName, kTitle[role], Shown(output.name),
           Shown(problem));
  } else {
    ReportNameProblem(output.name);
    printf("%s: Error: Can't write %s \"%s\".\n", MyName, kWord[role], Shown(output.name));
  }
  return false;
}

const char* OutputRoleOf(const FileStatus* status) {
  for (int role = 0; role < kOutputRoles; ++role) {
    if (Outputs[role].name == nullptr) continue;
    if (SameFile(status, &Outputs[role].replaced)) return kWord[role];
  }
  return SameFile(status, &Written) ? kWord[kBlorbOutput] : nullptr;
}

void AbandonOutput() {
  fflush(stdout);
  if (OutputFile != nullptr) fclose(OutputFile);
  OutputFile = nullptr;
  RemoveTemporary();
  exit(1);
}

// Also called from a signal handler, so only async-signal-safe calls, and
// nothing that touches the heap or the output stream, which may be mid-update.
// Standard output is flushed all the same, so that the messages before the
// failure are not lost: the only accesses that can fault are reads of mapped
// resource data, and none of those happens inside a call on stdout.
[[noreturn]] static void resource_failed(const char* what) {
  fflush(stdout);
  WriteStandardError(MyName != nullptr ? MyName : "blorbpack");
  WriteStandardError(": Error: A resource file was ");
  WriteStandardError(what);
  WriteStandardError(" while it was being packed.\n");
  RemoveTemporary();
  _Exit(1);
}

void ResourceCutShort() { resource_failed("cut short"); }

void ResourceChanged() { resource_failed("changed"); }

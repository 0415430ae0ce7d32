// The files a run writes, from their names on the command line to their
// replacing of the previous ones: the Blorb file, the include of --constants
// and the dependency file of --depfile. All three go one way. Each name is
// resolved once, before any stream is moved; the run is refused, before any
// record is read, when writing it would destroy a file of the job, mix it with
// the program's messages, or hand it to another user; and each is written to a
// temporary file beside it and moved over it in one step once it is complete,
// so that a run that fails, is stopped or runs beside another one leaves it as
// it found it: absent, or the previous file with its content, permissions and
// links. Outputs that cannot be replaced that way (devices, FIFOs, terminals,
// and standard output, which "-" names for the Blorb file) are written
// directly.
#ifndef BLORBPACK_COMMON_OUTPUT_H
#define BLORBPACK_COMMON_OUTPUT_H

#include <cstddef>

#include "platform/platform.h"

enum OutputRole { kBlorbOutput, kIncludeOutput, kDependencyOutput, kOutputRoles };

// Names the file of a role, before anything is printed, and resolves it
// there and then: a name such as /dev/stdout leads where standard output
// leads now, not where it leads once the messages are moved off it. An
// existing regular file is replaced only when it is empty or starts as this
// role's files start: a Blorb file "FORM", a length and "IFRS" (signature
// null), the others with the bytes of signature, which a file the run wrote
// there begins with. Anything else there was most likely named by mistake.
void TakeOutputName(int role, const char* name, const char* signature);

// Called once every output is named, before anything is printed: when the
// shell made an output standard output or standard error (blorbpack game
// >game.blorb), the program's messages go to the other stream instead, or
// nowhere when both are it, so that the file stays as the shell made it.
// CheckOutputs then refuses that output.
void KeepMessagesOffOutputs();

// Refuses, with a message on standard output, an output that would destroy
// the control file (control is its status) or another output of the run, be
// mixed with the program's messages, replace a file that is not of its kind,
// or cannot be written or replaced. False after the message: the run then
// ends with status 1, and no file was touched.
bool CheckOutputs(const FileStatus* control);

// Opens the Blorb output, once CheckOutputs passed, and sets OutputFile.
// False after a message on standard output, no file touched.
bool OpenBlorbOutput();

// Instead of CloseBlorbOutput, for a run that must not put its file in place:
// the temporary file is removed and the output left as it was.
void DiscardBlorbOutput();

// True when the output is written where its name leads as the file is made,
// which may not allow seeking back (a pipe, a FIFO, a terminal, a device, or
// standard output, named "-"): the container's length must then be written
// first.
bool OutputIsStream();

// Called once the whole Blorb file has been written to OutputFile: closes it,
// makes sure standard output (the constants listing) has reached its place,
// and only then puts the new file where the output's name leads. Any failure
// ends the run with a message and status 1, the output as it was.
void CloseBlorbOutput();

// Makes the include or dependency file hold exactly these bytes. A regular
// file that already holds them is left alone, modification time included, so
// that a build does not redo what depends on it. False after a message on
// standard output; the file is then as it was.
bool WriteTextOutput(int role, const char* bytes, size_t length);

// What status is to the run, when it is one of its outputs by whatever name it
// was reached ("output file", "include file", "dependency file"; the Blorb
// file being written counts), or null.
const char* OutputRoleOf(const FileStatus* status);

// Every output forgotten, for the next run in the same process.
void ForgetOutputs();

#endif

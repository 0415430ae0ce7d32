// The packager's side of a release's metadata: the iFiction record that
// --ifiction completes from the story and the cover it packs, and the
// warnings about a record that the control file packs itself. The rules are
// blorb/metadata.h's, which blorbinfo tells as notes; the XML is read by
// expat, and where the packager is built without it, --ifiction is refused
// and a packed record is not checked.
#ifndef BLORBPACK_BLORB_RELEASE_H
#define BLORBPACK_BLORB_RELEASE_H

#include "platform/platform.h"
#include "control/chunk.h"

// The author's record, named by --ifiction; null without it.
extern const char* IfictionName;

// Reads the record that IfictionName names, before the output is opened, and
// refuses what no completing can mend: a file that is the control file or an
// output, one that is not well-formed UTF-8 XML, one without a <story>, and
// a story without a title or an author. Under NoteDependencies the name goes
// into the dependency file. False after the message: the run ends with
// status 1, no file touched.
bool LoadIfiction(const FileStatus* control);

// Once every record is read (WarnAboutJob has run): warns where an "IFmd"
// record of the control file breaks the rules; under --ifiction, returns the
// author's record with what it lacks inserted, as a chunk to pack after every
// other, and warns of a story that embeds no IFID. A record that contradicts
// what is packed, a job without a story, or one whose control file packs a
// record of its own ends the run with status 1 (AbandonOutput).
Chunk* CompleteRelease();

// Forgets the record, for the next run in the same process.
void ResetRelease();

#endif

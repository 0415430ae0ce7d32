// Reading an iFiction record (the XML of an "IFmd" chunk) into the plain
// record the rules check (blorb/metadata.h). XML is read by expat, never by
// hand: it has too many corners (entities, CDATA, character references) for
// a checker to get right alone. Any tool that links expat may use this.
#ifndef BLORBPACK_BLORB_IFICTION_H
#define BLORBPACK_BLORB_IFICTION_H

#include <cstddef>

#include "blorb/metadata.h"

enum IfictionResult {
  kIfictionRead,
  kIfictionMalformed,    // why says how, to follow "IFmd chunk "
  kIfictionOutOfMemory,  // the caller ends the run as it ends it elsewhere
};

// Reads data[0, length) as UTF-8 XML, whatever its declaration says, whose
// root element must be "ifindex", into record (which FreeStoryRecord frees
// whatever the result). why, of room bytes, holds the reason when the
// document is malformed.
IfictionResult ReadIfiction(const unsigned char* data, size_t length, StoryRecord* record, char* why, size_t room);

#endif

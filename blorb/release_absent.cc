// The release's metadata where the packager is built without an XML parser:
// XML is never read by hand, so --ifiction is refused, saying why, and an
// "IFmd" record of the control file is packed unchecked.
#include "blorb/release.h"

#include <cstdio>

#include "common/encode.h"

const char* IfictionName = nullptr;

bool LoadIfiction(const FileStatus* /*control*/) {
  printf("%s: Error: --ifiction needs the expat XML library, which this %s was built without.\n", MyName, MyName);
  return false;
}

Chunk* CompleteRelease() { return nullptr; }

void ResetRelease() { IfictionName = nullptr; }

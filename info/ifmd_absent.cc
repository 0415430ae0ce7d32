// The "IFmd" chunk where blorbinfo is built without an XML parser: XML is
// never parsed by hand, so the chunk is neither checked nor shown, and the
// checks say so.
#include "info/layout.h"

const char* ifmd_problem(const unsigned char* /*data*/, size_t /*length*/, bool* checked) {
  *checked = false;
  return nullptr;
}

void list_ifmd(FILE* /*out*/, const unsigned char* /*data*/, size_t /*length*/) {}

bool read_record(const unsigned char* /*data*/, uint64_t /*length*/, StoryRecord* /*record*/) { return false; }

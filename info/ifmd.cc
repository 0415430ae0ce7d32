// The "IFmd" chunk: an iFiction record, read by the parser that the packager
// may share (blorb/ifiction.h).
#include <cstdlib>

#include "blorb/ifiction.h"
#include "info/layout.h"

// Ends the run with status 2 when the iFiction parser runs out of memory, so a record that could
// not be read is never mistaken for one that is malformed.
[[noreturn]] static void memory_exceeded() {
  fprintf(stderr, "blorbinfo: Error: Memory exceeded!\n");
  exit(2);
}

// The record, or null with the reason in why when it is none.
static const char* parse(const unsigned char* data, size_t length, StoryRecord* record, char* why, size_t room) {
  IfictionResult result = ReadIfiction(data, length, record, why, room);
  if (result == kIfictionOutOfMemory) memory_exceeded();
  // Returns null only for kIfictionRead; any other result, apart from running out of memory, hands
  // back the caller's why buffer that was passed to ReadIfiction.
  return result == kIfictionRead ? nullptr : why;
}

const char* ifmd_problem(const unsigned char* data, size_t length, bool* checked) {
  *checked = true;
  // Static because the pointer returned can outlive this call; each call overwrites the previous
  // reason.
  static char why[256];
  StoryRecord record;
  const char* result = parse(data, length, &record, why, sizeof why);
  // The record is freed on every outcome, since only the reason leaves this function.
  FreeStoryRecord(&record);
  return result;
}

void list_ifmd(FILE* out, const unsigned char* data, size_t length) {
  char why[256];
  StoryRecord record;
  if (parse(data, length, &record, why, sizeof why) == nullptr) {
    struct Shown {
      const char* label;
      RecordText text;
    } shown[] = {{"title", record.title},
                 {"author", record.author},
                 {"IFID", record.ifidCount > 0 ? record.ifids[0] : RecordText{nullptr, 0}}};
    for (const Shown& field : shown) {
      if (field.text.text == nullptr) continue;
      fprintf(out, ", %s ", field.label);
      print_text(out, field.text.text, field.text.length);
    }
  }
  FreeStoryRecord(&record);
}

bool read_record(const unsigned char* data, uint64_t length, StoryRecord* record) {
  char why[256];
  // The text check runs first: ifmd_text_error returns length only when all the data is text, so
  // any earlier offset rejects the chunk before it is parsed.
  if (ifmd_text_error(data, length) < length ||
      parse(data, static_cast<size_t>(length), record, why, sizeof why) != nullptr) {
    // Freed here so that a false return leaves the caller nothing to free.
    FreeStoryRecord(record);
    return false;
  }
  return true;
}

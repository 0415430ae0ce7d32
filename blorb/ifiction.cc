/*
 * Parses an iFiction XML document with expat into a StoryRecord, keeping only the first story's
 * identification, bibliographic and cover fields. The element handlers track nesting depth to find
 * the first <story> under an <ifindex> root, then its sections, then their field elements.
 * begin_field opens a Span for a field, and the character handler appends that field's text to one
 * shared, growing arena. Spans hold arena offsets rather than pointers because the arena is
 * reallocated as it grows. ReadIfiction turns the spans into pointers only after parsing ends, and
 * hands the arena to the record as its storage.
 */
#include "blorb/ifiction.h"

#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/escape.h"

// A text while the document is read: the arena it lies in may move.
struct Span {
  size_t start;
  size_t length;
  // Set as soon as the element is met, even if it holds no text, so an empty element can be told
  // apart from a missing one.
  bool present;
};

// The elements kept, by the section of <story> they belong to.
enum Field {
  kNoField = -1,
  kFormat,
  kTitle,
  kAuthor,
  kHeadline,
  kFirstPublished,
  kLanguage,
  kGenre,
  kDescription,
  kCoverFormat,
  kCoverWidth,
  kCoverHeight,
  kIfid,
  // kIfid comes last and is left out of the count because IFIDs may repeat and go to
  // Reading::ifids. fields therefore holds the other eleven, indexed 0 to 10 in the order
  // ReadIfiction's texts table must follow.
  kFieldCount = kIfid,
};

struct FieldName {
  const char* section;
  const char* element;
  Field field;
};

// Entries match on section and element together, because <format> appears in both identification
// and cover and fills a different field in each.
static const FieldName kFieldNames[] = {
    {"identification", "ifid", kIfid},
    {"identification", "format", kFormat},
    {"bibliographic", "title", kTitle},
    {"bibliographic", "author", kAuthor},
    {"bibliographic", "headline", kHeadline},
    {"bibliographic", "firstpublished", kFirstPublished},
    {"bibliographic", "language", kLanguage},
    {"bibliographic", "genre", kGenre},
    {"bibliographic", "description", kDescription},
    {"cover", "format", kCoverFormat},
    {"cover", "width", kCoverWidth},
    {"cover", "height", kCoverHeight},
};

// Depths of the elements that matter: the root is 1.
constexpr int kStoryDepth = 2;
constexpr int kSectionDepth = 3;
constexpr int kFieldDepth = 4;

struct Reading {
  XML_Parser parser;
  StoryRecord* record;
  bool rootSeen;
  bool rootIsIndex;
  char root[17];       // the root element's name, cut to 16 bytes, for the message
  size_t rootLength;   // uncut
  int depth;
  bool inFirstStory;
  const char* section;  // the open section of the first story, or null
  Field open;           // the field whose text is being read
  Span* span;           // where it goes
  // Holds the text of every kept field in the order the parser delivered it, with no NUL
  // terminators: arenaLength bytes are used of arenaCapacity.
  unsigned char* arena;
  size_t arenaLength;
  size_t arenaCapacity;
  Span fields[kFieldCount];
  // One span per <ifid> of the first story's identification: record->ifidCount are in use and
  // ifidCapacity are allocated.
  Span* ifids;
  size_t ifidCapacity;
  // Once set, grow refuses every later request, so nothing more is appended after a failed
  // allocation.
  bool outOfMemory;
};

// Asks for at least one byte, so a zero size is never mistaken for a failure. If count * each
// would overflow, or realloc fails, it sets outOfMemory and stops the parser, so XML_Parse returns
// an error that parse reports as kIfictionOutOfMemory. The old block stays where it was, and is
// still freed through reading.ifids or record->storage.
static void* grow(Reading* reading, void* block, size_t count, size_t each) {
  if (reading->outOfMemory) return nullptr;
  void* grown = count > SIZE_MAX / each ? nullptr : realloc(block, count * each == 0 ? 1 : count * each);
  if (grown == nullptr) {
    reading->outOfMemory = true;
    XML_StopParser(reading->parser, XML_FALSE);
  }
  return grown;
}

static void begin_field(Reading* reading, Field field) {
  Span* span = nullptr;
  StoryRecord* record = reading->record;
  if (field == kIfid) {
    if (record->ifidCount == reading->ifidCapacity) {
      // Capacity goes 0, 4, 12, 28, and so on; the + 4 gives the first block a nonzero size.
      size_t capacity = 2 * reading->ifidCapacity + 4;
      Span* grown = static_cast<Span*>(grow(reading, reading->ifids, capacity, sizeof(Span)));
      if (grown == nullptr) return;
      reading->ifids = grown;
      reading->ifidCapacity = capacity;
    }
    span = &reading->ifids[record->ifidCount++];
  } else {
    // Every <format> is counted, even those not kept, so CheckRecord can report more than one.
    if (field == kFormat) ++record->formatCount;
    // Only the first of each is read, as readers show only one.
    if (reading->fields[field].present) return;
    span = &reading->fields[field];
  }
  // The span begins at the arena's current end, and text is appended there until the field's end
  // tag clears reading->span.
  span->start = reading->arenaLength;
  span->length = 0;
  span->present = true;
  reading->open = field;
  reading->span = span;
}

static void XMLCALL start_element(void* user, const XML_Char* name, const XML_Char** /*attributes*/) {
  Reading* reading = static_cast<Reading*>(user);
  StoryRecord* record = reading->record;
  int depth = ++reading->depth;
  if (depth == 1) {
    reading->rootSeen = true;
    reading->rootLength = strlen(name);
    size_t kept = reading->rootLength < 16 ? reading->rootLength : 16;
    memcpy(reading->root, name, kept);
    reading->root[kept] = '\0';
    // The comparison uses the uncut name, so a longer name that merely begins with ifindex is not
    // taken for it.
    reading->rootIsIndex = strcmp(name, "ifindex") == 0;
    return;
  }
  // Under any other root nothing is recorded; parse reports the wrong root once the whole document
  // has been read.
  if (!reading->rootIsIndex) return;
  if (depth == kStoryDepth && strcmp(name, "story") == 0) {
    // Only the first <story> sets inFirstStory. Later ones are counted for CheckRecord, but their
    // contents are skipped.
    reading->inFirstStory = ++record->stories == 1;
  } else if (depth == kSectionDepth && reading->inFirstStory) {
    static const char* const kSections[] = {"identification", "bibliographic", "cover"};
    for (const char* section : kSections) {
      // section points at the static name, which later code compares with strcmp. An unknown
      // section leaves it null, so its children are ignored.
      if (strcmp(name, section) == 0) reading->section = section;
    }
    if (strcmp(name, "identification") == 0) record->identification = true;
    if (strcmp(name, "bibliographic") == 0) record->bibliographic = true;
    if (strcmp(name, "cover") == 0) record->cover = true;
  } else if (depth == kFieldDepth && reading->section != nullptr) {
    // At most one entry matches, as each section and element pair is listed once.
    for (const FieldName& known : kFieldNames) {
      if (strcmp(reading->section, known.section) == 0 && strcmp(name, known.element) == 0) {
        begin_field(reading, known.field);
      }
    }
  }
}

static void XMLCALL end_element(void* user, const XML_Char* /*name*/) {
  Reading* reading = static_cast<Reading*>(user);
  StoryRecord* record = reading->record;
  // The post-decrement makes depth that of the element now closing.
  int depth = reading->depth--;
  if (!reading->rootIsIndex) return;
  // This is the byte offset, within the whole document, at which this end tag starts; expat counts
  // it across the slices that parse feeds.
  uint64_t at = static_cast<uint64_t>(XML_GetCurrentByteIndex(reading->parser));
  if (depth == kFieldDepth) {
    reading->open = kNoField;
    reading->span = nullptr;
  } else if (depth == kSectionDepth && reading->section != nullptr) {
    // Only the first closing of each section is kept. Zero means not yet seen, and no end tag can
    // start at offset zero.
    if (strcmp(reading->section, "identification") == 0 && record->identificationEnd == 0) {
      record->identificationEnd = at;
    }
    if (strcmp(reading->section, "cover") == 0 && record->coverEnd == 0) record->coverEnd = at;
    reading->section = nullptr;
  } else if (depth == kStoryDepth && reading->inFirstStory) {
    record->storyEnd = at;
    reading->inFirstStory = false;
  }
}

static void XMLCALL characters(void* user, const XML_Char* text, int length) {
  Reading* reading = static_cast<Reading*>(user);
  // Text outside a kept field is dropped. The text of child elements nested inside a field is
  // appended to it as well, because span stays set until the depth-4 element closes.
  if (reading->span == nullptr || length <= 0) return;
  size_t more = static_cast<size_t>(length);
  // expat hands text over in many short pieces (one per line, one per
  // entity): growing by each piece alone would copy the text over and over.
  if (reading->arenaCapacity - reading->arenaLength < more) {
    // The arena grows to fit the piece or to twice the used length, whichever is more. With 10
    // bytes used and a 3-byte piece it grows to 20; with 0 used and a 10-byte piece, to exactly
    // 10.
    size_t capacity = more > reading->arenaLength ? reading->arenaLength + more : 2 * reading->arenaLength;
    unsigned char* grown = static_cast<unsigned char*>(grow(reading, reading->arena, capacity, 1));
    if (grown == nullptr) return;
    reading->arena = grown;
    reading->arenaCapacity = capacity;
  }
  memcpy(reading->arena + reading->arenaLength, text, more);
  reading->arenaLength += more;
  reading->span->length += more;
}

static RecordText text_of(const Reading* reading, const Span* span) {
  // An element met with no text still gets a non-null pointer (kEmpty when the arena was never
  // made), so check_needed reports it as empty rather than missing.
  if (!span->present) return {nullptr, 0};
  static const unsigned char kEmpty[] = "";
  return {reading->arena != nullptr ? reading->arena + span->start : kEmpty, span->length};
}

static IfictionResult parse(const unsigned char* data, size_t length, Reading* reading, char* why, size_t room) {
  XML_Parser parser = reading->parser;
  XML_SetUserData(parser, reading);
  XML_SetElementHandler(parser, start_element, end_element);
  XML_SetCharacterDataHandler(parser, characters);
  // Fed in slices, as expat takes an int length and the chunk may be larger.
  size_t at = 0;
  do {
    // Slices of 1 GiB fit expat's int length. The do loop runs at least once, so even an empty
    // chunk gets one final call, which expat rejects for holding no element.
    size_t slice = length - at < (1u << 30) ? length - at : (1u << 30);
    bool last = at + slice == length;
    if (XML_Parse(parser, reinterpret_cast<const char*>(data + at), static_cast<int>(slice), last) ==
        XML_STATUS_ERROR) {
      // A stop from grow surfaces as an aborted parse, so the flag is checked as well as expat's
      // own no-memory code.
      if (reading->outOfMemory || XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY) return kIfictionOutOfMemory;
      // expat numbers lines from one but columns from zero, hence the + 1.
      snprintf(why, room, "is not well-formed UTF-8 XML: %s at line %lu, column %lu",
               XML_ErrorString(XML_GetErrorCode(parser)),
               static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
               static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser) + 1));
      return kIfictionMalformed;
    }
    at += slice;
  } while (at < length);
  // By this point the root has been seen: a final parse with no element at all fails in the loop
  // above.
  if (!reading->rootIsIndex) {
    // Room for two quotes, up to 16 escaped bytes and the NUL; the "..." for a longer name goes
    // into the format string instead.
    char shown[2 + 16 * kMaxShownByte + 1];
    size_t used = 0;
    shown[used++] = '"';
    for (const char* c = reading->root; *c != '\0'; ++c) {
      used += EscapeByte(static_cast<unsigned char>(*c), kEscapeAllButAscii, shown + used);
    }
    shown[used++] = '"';
    shown[used] = '\0';
    snprintf(why, room, "has the root element %s%s, not \"ifindex\": it is no iFiction record", shown,
             reading->rootLength > 16 ? "..." : "");
    return kIfictionMalformed;
  }
  return kIfictionRead;
}

IfictionResult ReadIfiction(const unsigned char* data, size_t length, StoryRecord* record, char* why, size_t room) {
  memset(record, 0, sizeof *record);
  Reading reading;
  memset(&reading, 0, sizeof reading);
  reading.record = record;
  reading.open = kNoField;
  // The encoding is fixed to UTF-8 here, which overrides whatever encoding the document declares.
  reading.parser = XML_ParserCreate("UTF-8");
  if (reading.parser == nullptr) return kIfictionOutOfMemory;
  IfictionResult result = parse(data, length, &reading, why, room);
  XML_ParserFree(reading.parser);
  // The arena passes to the record whatever the result, so FreeStoryRecord is what frees it; only
  // the spans are freed here.
  record->storage = reading.arena;
  if (result == kIfictionRead) {
    record->ifids = static_cast<RecordText*>(malloc(record->ifidCount == 0 ? 1 : record->ifidCount * sizeof(RecordText)));
    if (record->ifids == nullptr) result = kIfictionOutOfMemory;
  }
  if (result == kIfictionRead) {
    // Spans become pointers only now, when the arena can no longer move.
    for (size_t k = 0; k < record->ifidCount; ++k) record->ifids[k] = text_of(&reading, &reading.ifids[k]);
    // Listed in Field order, from kFormat at 0 to kCoverHeight at 10, because the loop below
    // indexes both arrays with the same number.
    RecordText* texts[kFieldCount] = {&record->format,        &record->title,      &record->author,
                                      &record->headline,      &record->firstpublished, &record->language,
                                      &record->genre,         &record->description, &record->coverFormat,
                                      &record->coverWidth,    &record->coverHeight};
    for (int field = 0; field < kFieldCount; ++field) *texts[field] = text_of(&reading, &reading.fields[field]);
  } else {
    // The count is cleared on any failure, so no caller walks an ifids array that was never
    // filled.
    record->ifidCount = 0;
  }
  free(reading.ifids);
  return result;
}

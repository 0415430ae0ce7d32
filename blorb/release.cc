#include "blorb/release.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "blorb/blorb.h"
#include "blorb/format.h"
#include "blorb/ifiction.h"
#include "blorb/metadata.h"
#include "common/encode.h"
#include "common/output.h"

const char* IfictionName = nullptr;

// The author's bytes, read before the output was opened: what they lack is
// known only once the story and the cover are.
static unsigned char* Author = nullptr;
static size_t AuthorLength = 0;

constexpr size_t kWhyRoom = 256;

// Pipes and process substitution have no size to ask for: everything is read
// to the end, up to one byte more than a chunk may hold.
static unsigned char* read_all(int fd, size_t* length, bool* failed) {
  size_t capacity = 16 * 1024;
  size_t count = 0;
  const size_t limit = static_cast<size_t>(kMaxBlorbSize) + 1;
  unsigned char* data = static_cast<unsigned char*>(my_malloc(capacity));
  for (;;) {
    count += ReadFully(fd, data + count, capacity - count, failed);
    if (*failed || count < capacity || count == limit) break;
    capacity = capacity * 2 < limit ? capacity * 2 : limit;
    data = static_cast<unsigned char*>(my_realloc(data, capacity));
  }
  *length = count;
  return data;
}

static bool refuse(unsigned char* data) {
  free(data);
  return false;
}

bool LoadIfiction(const FileStatus* control) {
  const char* name = IfictionName;
  const char* problem = NoteDependencies ? DependencyNameProblem(name) : nullptr;
  if (problem != nullptr) {
    printf("%s: Error: iFiction record \"%s\" cannot be named in the dependency file: %s.\n", MyName, Shown(name),
           problem);
    return false;
  }
  int fd = OpenForReading(name);
  FileStatus status;
  if (fd < 0 || !StatusOfDescriptor(fd, &status) || status.kind == kDirectory) {
    if (fd >= 0) CloseDescriptor(fd);
    ReportNameProblem(name);
    printf("%s: Error: Can't open iFiction record \"%s\".\n", MyName, Shown(name));
    return false;
  }
  // The record is read, never written: named as an output or as the control
  // file, it is a slip of the author's that would pack the wrong text.
  const char* role = SameFile(&status, control) ? "Blorb Control File" : OutputRoleOf(&status);
  if (role != nullptr) {
    CloseDescriptor(fd);
    printf("%s: Error: iFiction record \"%s\" is also the %s.\n", MyName, Shown(name), role);
    return false;
  }
  bool failed = false;
  size_t length = 0;
  unsigned char* data = read_all(fd, &length, &failed);
  CloseDescriptor(fd);
  if (failed) {
    printf("%s: Error: Can't read iFiction record \"%s\".\n", MyName, Shown(name));
    return refuse(data);
  }
  if (length > static_cast<size_t>(kMaxBlorbSize)) {
    printf("%s: Error: iFiction record \"%s\" is too large.\n", MyName, Shown(name));
    return refuse(data);
  }
  NoteDependency(name);

  StoryRecord record;
  char why[kWhyRoom];
  IfictionResult result = ReadIfiction(data, length, &record, why, sizeof why);
  if (result == kIfictionOutOfMemory) MemoryExceeded();
  bool usable = false;
  if (result == kIfictionMalformed) {
    printf("%s: Error: iFiction record \"%s\" %s.\n", MyName, Shown(name), why);
  } else if (record.stories == 0) {
    printf("%s: Error: iFiction record \"%s\" holds no <story>, which the game's title, author and IFID go in.\n",
           MyName, Shown(name));
  } else if (TrimmedText(record.title).length == 0 || TrimmedText(record.author).length == 0) {
    // The rest can be filled in from the files packed; these only the author
    // knows.
    printf("%s: Error: iFiction record \"%s\" has no <%s> in <bibliographic>, which nothing packed can tell.\n",
           MyName, Shown(name), TrimmedText(record.title).length == 0 ? "title" : "author");
  } else {
    usable = true;
  }
  FreeStoryRecord(&record);
  if (!usable) return refuse(data);
  Author = data;
  AuthorLength = length;
  return true;
}

static const StoryIdentity* identify(StoryIdentity* story) {
  if (Release.story == nullptr) return nullptr;
  unsigned char type[kIdSize];
  str_id(type, Release.story->type);
  IdentifyStory(type, Release.story->data, static_cast<size_t>(Release.story->length), story);
  return story;
}

static const CoverArt* cover() { return Release.hasCover ? &Release.cover : nullptr; }

// An "IFmd" record of the control file is packed as written; what it gets
// wrong is told as blorbinfo tells it, as a warning on its record.
static void check_packed_record() {
  if (Release.ifmd == nullptr) return;
  int64_t line = Release.ifmdLine;
  StoryRecord record;
  char why[kWhyRoom];
  IfictionResult result = ReadIfiction(Release.ifmd->data, static_cast<size_t>(Release.ifmd->length), &record, why,
                                       sizeof why);
  if (result == kIfictionOutOfMemory) MemoryExceeded();
  if (result == kIfictionMalformed) {
    StartWarning(line);
    fprintf(stderr, "IFmd chunk %s\n", why);
  } else {
    StoryIdentity story;
    CheckRecord(&record, identify(&story), cover(), WarnRule, &line);
  }
  FreeStoryRecord(&record);
}

// A version 4 UUID, which is random, in capitals as IFIDs are written; false
// when the system has no randomness to give.
static bool fresh_uuid(char* text, size_t room) {
  unsigned char bytes[16];
  try {
    std::random_device source;
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(source() & 0xFF);
  } catch (...) {
    return false;
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // the version: random
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the variant of RFC 4122
  size_t at = 0;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
    at += static_cast<size_t>(snprintf(text + at, room - at, "%02X", bytes[i]));
  }
  return true;
}

// A story identified by its header alone is a new work to archives at its
// next release, whose header differs: the IFID the game keeps must be in the
// story itself.
static void warn_no_embedded_ifid(const StoryIdentity* story) {
  char uuid[40];
  if (!fresh_uuid(uuid, sizeof uuid)) snprintf(uuid, sizeof uuid, "%s", "a UUID of your own");
  StartWarning(Release.storyLine);
  if (story->computed[0] != '\0') {
    fprintf(stderr, "Story embeds no IFID (\"UUID://\" IFID \"//\"), so it goes by %s, made from its header, which "
                    "changes with every release: embed one, as this Inform 6 line does with a UUID new for this "
                    "game: Array UUID_ARRAY string \"UUID://%s//\";\n",
            story->computed, uuid);
  } else {
    fprintf(stderr, "Story embeds no IFID (\"UUID://\" IFID \"//\"), and its format makes none from its header: "
                    "embed one, as this Inform 6 line does with a UUID new for this game: "
                    "Array UUID_ARRAY string \"UUID://%s//\";\n",
            uuid);
  }
}

// What goes in before one end tag of the author's record. Where the tag
// starts its line, each element goes on a line of its own, indented a step
// further than the tag; otherwise all go before the tag on its line, as the
// author wrote the rest. An empty element, <cover/>, has no end tag: the "/"
// of its "/>" gives way to what goes in and an end tag.
struct Splice {
  size_t at;
  size_t removed;
  const char* closing;  // the empty element's name, or null
  const unsigned char* indent;
  size_t indentLength;
  bool lines;
  const char* newline;  // as the author's line ends: "\n" or "\r\n"
  char* text;
  size_t length;
  size_t capacity;
};

static void put(Splice* splice, const char* bytes, size_t length) {
  AppendBytes(&splice->text, &splice->length, &splice->capacity, bytes, length);
}

// Whether the author's record holds the end tag of the element name at.
static bool end_tag_at(size_t at, const char* name) {
  size_t length = strlen(name);
  if (AuthorLength - at < length + 3 || memcmp(Author + at, "</", 2) != 0) return false;
  unsigned char after = Author[at + 2 + length];
  return memcmp(Author + at + 2, name, length) == 0 &&
         (after == '>' || after == ' ' || after == '\t' || after == '\n' || after == '\r');
}

// end is where expat ended the element: at its end tag, or, for an empty
// element, right after it, where another end tag may stand.
static void begin_splice(Splice* splice, uint64_t end, const char* name) {
  memset(splice, 0, sizeof *splice);
  size_t at = static_cast<size_t>(end);
  bool empty = !end_tag_at(at, name);
  if (empty) {
    // The document is well-formed, so what precedes is "/>", and no "<"
    // stands between the tag's start and it, not even in an attribute value.
    at -= 2;
    splice->removed = 1;
    splice->closing = name;
  }
  size_t tag = at;
  while (Author[tag] != '<') --tag;
  size_t start = tag;
  while (start > 0 && (Author[start - 1] == ' ' || Author[start - 1] == '\t')) --start;
  splice->lines = start > 0 && Author[start - 1] == '\n';
  splice->newline = start > 1 && Author[start - 2] == '\r' ? "\r\n" : "\n";
  splice->indent = Author + start;
  splice->indentLength = tag - start;
  splice->at = splice->lines && !empty ? start : at;
  if (empty) {
    put(splice, ">", 1);
    if (splice->lines) put(splice, splice->newline, strlen(splice->newline));
  }
}

static void end_splice(Splice* splice) {
  if (splice->closing == nullptr) return;
  if (splice->lines) put(splice, reinterpret_cast<const char*>(splice->indent), splice->indentLength);
  put(splice, "</", 2);
  put(splice, splice->closing, strlen(splice->closing));
}

static void put_line(Splice* splice, int depth, const char* open, const char* value, size_t valueLength,
                     const char* close) {
  if (splice->lines) {
    put(splice, reinterpret_cast<const char*>(splice->indent), splice->indentLength);
    for (int i = 0; i < depth; ++i) put(splice, "  ", 2);
  }
  put(splice, open, strlen(open));
  put(splice, value, valueLength);
  put(splice, close, strlen(close));
  if (splice->lines) put(splice, splice->newline, strlen(splice->newline));
}

static void put_element(Splice* splice, int depth, const char* name, const char* value, size_t valueLength) {
  char open[32];
  char close[32];
  snprintf(open, sizeof open, "<%s>", name);
  snprintf(close, sizeof close, "</%s>", name);
  put_line(splice, depth, open, value, valueLength, close);
}

static void put_text(Splice* splice, int depth, const char* name, const char* value) {
  put_element(splice, depth, name, value, strlen(value));
}

static void put_number(Splice* splice, int depth, const char* name, uint64_t value) {
  char digits[24];
  snprintf(digits, sizeof digits, "%" PRIu64, value);
  put_text(splice, depth, name, digits);
}

// The identification's missing parts, at depth within the splice.
static void put_identification(Splice* splice, int depth, const StoryRecord* record, const StoryIdentity* story) {
  size_t length = 0;
  const unsigned char* ifid = StoryIfid(story, &length);
  if (record->ifidCount == 0 && ifid != nullptr) {
    put_element(splice, depth, "ifid", reinterpret_cast<const char*>(ifid), length);
  }
  if (record->formatCount == 0 && story->format != nullptr) put_text(splice, depth, "format", story->format);
}

static void put_cover(Splice* splice, int depth, const StoryRecord* record, const CoverArt* art) {
  if (record->coverFormat.text == nullptr) put_text(splice, depth, "format", art->format);
  if (art->sized && record->coverHeight.text == nullptr) put_number(splice, depth, "height", art->height);
  if (art->sized && record->coverWidth.text == nullptr) put_number(splice, depth, "width", art->width);
}

// The author's record with what it lacks inserted before the end tags of
// <identification>, <cover> and <story>; every other byte is the author's,
// so a complete record comes out unchanged.
static unsigned char* complete(const StoryRecord* record, const StoryIdentity* story, size_t* length) {
  const CoverArt* art = cover() != nullptr && cover()->format != nullptr ? cover() : nullptr;
  Splice splices[3];
  size_t count = 0;
  if (record->identification) {
    begin_splice(&splices[count], record->identificationEnd, "identification");
    put_identification(&splices[count], 1, record, story);
    end_splice(&splices[count++]);
  }
  if (art != nullptr && record->cover) {
    begin_splice(&splices[count], record->coverEnd, "cover");
    put_cover(&splices[count], 1, record, art);
    end_splice(&splices[count++]);
  }
  Splice* end = &splices[count++];
  begin_splice(end, record->storyEnd, "story");
  StoryRecord none = {};
  if (!record->identification) {
    put_line(end, 1, "<identification>", "", 0, "");
    put_identification(end, 2, &none, story);
    put_line(end, 1, "</identification>", "", 0, "");
  }
  if (art != nullptr && !record->cover) {
    put_line(end, 1, "<cover>", "", 0, "");
    put_cover(end, 2, &none, art);
    put_line(end, 1, "</cover>", "", 0, "");
  }
  // The story's end tag comes last; the other two may come in either order.
  if (count == 3 && splices[0].at > splices[1].at) {
    Splice first = splices[1];
    splices[1] = splices[0];
    splices[0] = first;
  }
  char* text = nullptr;
  size_t used = 0;
  size_t capacity = 0;
  size_t from = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t at = splices[i].at;
    AppendBytes(&text, &used, &capacity, reinterpret_cast<const char*>(Author + from), at - from);
    AppendBytes(&text, &used, &capacity, splices[i].text, splices[i].length);
    free(splices[i].text);
    from = at + splices[i].removed;
  }
  AppendBytes(&text, &used, &capacity, reinterpret_cast<const char*>(Author + from), AuthorLength - from);
  *length = used;
  return reinterpret_cast<unsigned char*>(text);
}

static void tell_error(void* errors, const char* text) {
  ++*static_cast<int*>(errors);
  printf("%s: Error: iFiction record \"%s\": %s.\n", MyName, Shown(IfictionName), text);
}

Chunk* CompleteRelease() {
  if (IfictionName == nullptr) {
    check_packed_record();
    return nullptr;
  }
  // Readers that find two records behave each in its own way.
  if (Release.ifmd != nullptr) {
    printf("%s: Error: %" PRId64 ": The control file packs an IFmd chunk, and --ifiction packs \"%s\" as another: "
           "a Blorb file holds one iFiction record.\n",
           MyName, Release.ifmdLine, Shown(IfictionName));
    AbandonOutput();
  }
  if (Release.story == nullptr) {
    printf("%s: Error: --ifiction: the job packs no story (Exec 0), whose IFID and format the iFiction record "
           "\"%s\" is to give.\n",
           MyName, Shown(IfictionName));
    AbandonOutput();
  }
  StoryIdentity story;
  identify(&story);
  if (story.embedded == nullptr) warn_no_embedded_ifid(&story);

  StoryRecord author;
  char why[kWhyRoom];
  if (ReadIfiction(Author, AuthorLength, &author, why, sizeof why) != kIfictionRead) MemoryExceeded();
  size_t length = 0;
  unsigned char* data = complete(&author, &story, &length);
  FreeStoryRecord(&author);

  // The completed record is held to every rule, as blorbinfo will hold it:
  // what is still wrong now is the author's and contradicts the files packed.
  StoryRecord completed;
  int errors = 0;
  IfictionResult result = ReadIfiction(data, length, &completed, why, sizeof why);
  if (result == kIfictionOutOfMemory) MemoryExceeded();
  if (result == kIfictionRead) {
    CheckRecord(&completed, &story, cover(), tell_error, &errors);
  } else {
    printf("%s: Error: iFiction record \"%s\", completed, %s.\n", MyName, Shown(IfictionName), why);
  }
  FreeStoryRecord(&completed);
  if (result != kIfictionRead || errors > 0) {
    free(data);
    AbandonOutput();
  }
  free(Author);
  Author = nullptr;
  ReserveOutput(static_cast<int64_t>(length), "IFmd", false);
  Chunk* chunk = static_cast<Chunk*>(my_malloc(sizeof(Chunk)));
  memset(chunk, 0, sizeof(Chunk));
  strcpy(chunk->type, "IFmd");
  strcpy(chunk->usage, "0");
  chunk->data = data;
  chunk->length = static_cast<int32_t>(length);
  return chunk;
}

void ResetRelease() {
  free(Author);
  Author = nullptr;
  AuthorLength = 0;
  IfictionName = nullptr;
}

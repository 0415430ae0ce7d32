#include "blorb/metadata.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/escape.h"

// Maps a four-byte story chunk type to the name an iFiction <format> uses. It returns null for any
// other type, and CheckRecord then skips the format comparison.
const char* StoryFormatName(const unsigned char* type) {
  static const char* const kNames[][2] = {
      {"ZCOD", "zcode"}, {"GLUL", "glulx"}, {"TAD2", "tads2"}, {"TAD3", "tads3"},
      {"HUGO", "hugo"},  {"ALAN", "alan"},  {"ADRI", "adrift"}, {"LEVE", "level9"},
      {"AGT ", "agt"},   {"MAGS", "magscrolls"}, {"ADVS", "advsys"}, {"EXEC", "executable"},
  };
  for (const auto& name : kNames) {
    if (memcmp(type, name[0], 4) == 0) return name[1];
  }
  return nullptr;
}

// Only capitals, digits and hyphens count, so an IFID written in lowercase fails IsIfid.
static bool is_ifid_char(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '-'; }

static bool is_alphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsIfid(const unsigned char* text, size_t length) {
  // A null text of length zero fails this test before any byte is read.
  if (length < 8 || length > 63) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!is_ifid_char(text[i])) return false;
  }
  return true;
}

bool FindEmbeddedIfid(const unsigned char* data, size_t length, size_t* start, size_t* ifidLength) {
  static const char kMark[] = "UUID://";
  constexpr size_t kMarkLength = sizeof kMark - 1;
  size_t at = 0;
  // The run of letters after one mark stops at the colon of the next, so no
  // byte is looked at more than twice, whatever the story holds.
  while (length - at > kMarkLength) {
    // The search stops kMarkLength bytes short of the end, so any U it finds has the whole mark
    // and at least one more byte within range.
    const void* found = memchr(data + at, 'U', length - at - kMarkLength);
    if (found == nullptr) return false;
    at = static_cast<size_t>(static_cast<const unsigned char*>(found) - data);
    if (memcmp(data + at, kMark, kMarkLength) != 0) {
      ++at;
      continue;
    }
    size_t from = at + kMarkLength;
    size_t end = from;
    while (end < length && (is_alphanumeric(data[end]) || data[end] == '-')) ++end;
    // A run not closed by // is not taken, and the search resumes after it.
    if (end > from && length - end >= 2 && data[end] == '/' && data[end + 1] == '/') {
      *start = from;
      *ifidLength = end - from;
      return true;
    }
    at = end > from ? end : from;
  }
  return false;
}

// Reads a big-endian 16-bit value, as the story and image headers store them.
static unsigned short_of(const unsigned char* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }

// Reads a big-endian 32-bit value.
static unsigned long long long_of(const unsigned char* p) {
  return static_cast<unsigned long long>(p[0]) << 24 | static_cast<unsigned long long>(p[1]) << 16 |
         static_cast<unsigned long long>(p[2]) << 8 | p[3];
}

// Serials are six bytes, often a date; the IFID takes each that is no letter
// or digit as '-'.
static void serial_of(const unsigned char* bytes, char* serial) {
  for (size_t i = 0; i < 6; ++i) serial[i] = is_alphanumeric(bytes[i]) ? static_cast<char>(bytes[i]) : '-';
  serial[6] = '\0';
}

// The Z-code header holds the version at byte 0, the release as a 16-bit value at 2, a six-byte
// serial at 0x12 and a 16-bit checksum at 0x1C, so 0x1E bytes are needed to read them all.
static void identify_zcode(const unsigned char* data, size_t length, StoryIdentity* story) {
  if (length >= 1) {
    story->hasVersion = true;
    story->version = data[0];
  }
  // Data too short for the header can yield only an embedded IFID; computed stays empty, so
  // StoryIfid finds nothing without one.
  if (length < 0x1E) {
    size_t start = 0;
    if (FindEmbeddedIfid(data, length, &start, &story->embeddedLength)) story->embedded = data + start;
    return;
  }
  const unsigned char* serial = data + 0x12;
  story->hasRelease = true;
  story->release = short_of(data + 2);
  serial_of(serial, story->serial);
  story->hasChecksum = true;
  snprintf(story->checksum, sizeof story->checksum, "%04X", short_of(data + 0x1C));
  // Serials that are dates of the 1980s and 90s or from 2000 to 2005 mark
  // stories older than any embedded IFID: whatever looks like one in them is
  // not.
  bool old = serial[0] == '8' || serial[0] == '9' || (serial[0] == '0' && serial[1] >= '0' && serial[1] <= '5');
  size_t start = 0;
  if (!old && FindEmbeddedIfid(data, length, &start, &story->embeddedLength)) story->embedded = data + start;
  // A checksum tells releases of one serial apart only where the serial is
  // a real date: not one of 8, a letter, or the placeholders.
  bool dated = (serial[0] >= '0' && serial[0] <= '7') || serial[0] == '9';
  bool placeholder = memcmp(serial, "000000", 6) == 0 || memcmp(serial, "999999", 6) == 0 ||
                     memcmp(serial, "------", 6) == 0;
  // Release 3, serial 951024 and checksum 0x1A2B give ZCODE-3-951024-1A2B. Serial 880101 starts
  // with 8, which is not dated, so the checksum is left off: ZCODE-3-880101.
  snprintf(story->computed, sizeof story->computed, "ZCODE-%u-%s%s%s", story->release, story->serial,
           dated && !placeholder ? "-" : "", dated && !placeholder ? story->checksum : "");
}

// The version is printed from the 16-bit value at 4 and the bytes at 6 and 7. A 32-bit checksum
// sits at 32, and a release at 52 and a serial at 54 are read only when "Info" follows at 36.
static void identify_glulx(const unsigned char* data, size_t length, StoryIdentity* story) {
  size_t start = 0;
  if (FindEmbeddedIfid(data, length, &start, &story->embeddedLength)) story->embedded = data + start;
  if (length >= 8) {
    story->hasVersion = true;
    snprintf(story->versionText, sizeof story->versionText, "%u.%u.%u", short_of(data + 4), data[6], data[7]);
  }
  if (length < 36) return;
  unsigned long long checksum = long_of(data + 32);
  story->hasChecksum = true;
  // With the Info block, the checksum is printed with at least four hex digits: release 5, serial
  // 070101 and checksum 0xABCD give GLULX-5-070101-ABCD. Without it, the IFID is built from the
  // 32-bit value at 12 and the checksum, each printed as eight digits.
  if (length >= 60 && memcmp(data + 36, "Info", 4) == 0) {
    story->hasRelease = true;
    story->release = short_of(data + 52);
    serial_of(data + 54, story->serial);
    snprintf(story->checksum, sizeof story->checksum, "%04llX", checksum);
    snprintf(story->computed, sizeof story->computed, "GLULX-%u-%s-%s", story->release, story->serial,
             story->checksum);
  } else {
    snprintf(story->checksum, sizeof story->checksum, "%08llX", checksum);
    snprintf(story->computed, sizeof story->computed, "GLULX-%08llX-%s", long_of(data + 12), story->checksum);
  }
}

// story is zeroed first, so any field a format does not fill stays empty or false. Formats other
// than Z-code and Glulx get only the embedded-IFID search.
void IdentifyStory(const unsigned char* type, const unsigned char* data, size_t length, StoryIdentity* story) {
  memset(story, 0, sizeof *story);
  story->format = StoryFormatName(type);
  if (memcmp(type, "ZCOD", 4) == 0) {
    identify_zcode(data, length, story);
  } else if (memcmp(type, "GLUL", 4) == 0) {
    identify_glulx(data, length, story);
  } else {
    size_t start = 0;
    if (FindEmbeddedIfid(data, length, &start, &story->embeddedLength)) story->embedded = data + start;
  }
}

// Returns the embedded IFID if there is one, else the computed one; it returns null with length
// zero when there is neither.
const unsigned char* StoryIfid(const StoryIdentity* story, size_t* length) {
  if (story->embedded != nullptr) {
    *length = story->embeddedLength;
    return story->embedded;
  }
  *length = strlen(story->computed);
  return *length > 0 ? reinterpret_cast<const unsigned char*>(story->computed) : nullptr;
}

// Nulling the pointers makes a second call free nothing.
void FreeStoryRecord(StoryRecord* record) {
  free(record->ifids);
  free(record->storage);
  record->ifids = nullptr;
  record->storage = nullptr;
}

static bool is_xml_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Only the four XML whitespace characters are trimmed. A null text stays null, while text made
// only of spaces becomes length zero with a non-null pointer, which check_needed reports as empty
// rather than missing.
RecordText TrimmedText(RecordText text) {
  if (text.text == nullptr) return text;
  while (text.length > 0 && is_xml_space(text.text[0])) {
    ++text.text;
    --text.length;
  }
  while (text.length > 0 && is_xml_space(text.text[text.length - 1])) --text.length;
  return text;
}

bool PngHasTransparency(const unsigned char* data, size_t length) {
  // The colour types 4 and 6 carry alpha: grey and truecolour with alpha.
  if (length >= 26 && memcmp(data + 12, "IHDR", 4) == 0 && (data[25] == 4 || data[25] == 6)) return true;
  // Chunks follow the 8-byte signature. Each is a 4-byte length, a 4-byte type, the data and a
  // 4-byte CRC, so the next chunk starts 12 + length bytes on.
  size_t at = 8;
  while (at <= length && length - at >= 12) {
    unsigned long long chunk = long_of(data + at);
    if (memcmp(data + at + 4, "tRNS", 4) == 0) return true;
    // PNG places tRNS before the first IDAT, so reaching IDAT ends the search. A length that runs
    // past the data also ends it, before at could be moved beyond the buffer.
    if (memcmp(data + at + 4, "IDAT", 4) == 0 || chunk > length - at - 12) return false;
    at += 12 + static_cast<size_t>(chunk);
  }
  return false;
}

// Walks the marker segments after the two-byte start marker until a start-of-frame gives the size.
// Each marker needs at least one 0xFF before it; 0x01 and 0xD0 to 0xD8 carry no length; an end of
// image or start of scan before any frame means no size.
bool JpegSize(const unsigned char* data, size_t length, uint64_t* width, uint64_t* height) {
  if (length < 4) return false;
  size_t at = 2;
  for (;;) {
    size_t marks = at;
    while (at < length && data[at] == 0xFF) ++at;
    if (at >= length || at == marks) return false;
    unsigned char marker = data[at++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9 || marker == 0xDA || length - at < 2) return false;
    size_t segment = short_of(data + at);
    // A segment length counts its own two bytes, so anything below 2 is malformed.
    if (segment < 2 || segment > length - at) return false;
    // C4, C8 and CC fall in the C0 to CF range but are not frames. A frame holds its length (2
    // bytes), precision (1), height (2) and width (2), hence height at 3, width at 5, and at least
    // 7 bytes.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (segment < 7) return false;
      *height = short_of(data + at + 3);
      *width = short_of(data + at + 5);
      return true;
    }
    at += segment;
  }
}

// PNG width and height come from IHDR at offsets 16 and 20, and JPEG from its frame header. Any
// other type leaves format null, which CheckCoverArt reports. Transparency is looked for only in
// PNG.
void DescribeCoverArt(const unsigned char* type, const unsigned char* data, size_t length, uint64_t picture,
                      CoverArt* cover) {
  memset(cover, 0, sizeof *cover);
  cover->picture = picture;
  if (memcmp(type, "PNG ", 4) == 0) {
    cover->format = "png";
    if (length >= 24 && memcmp(data + 12, "IHDR", 4) == 0) {
      cover->sized = true;
      cover->width = long_of(data + 16);
      cover->height = long_of(data + 20);
    }
    cover->transparent = PngHasTransparency(data, length);
  } else if (memcmp(type, "JPEG", 4) == 0) {
    cover->format = "jpg";
    cover->sized = JpegSize(data, length, &cover->width, &cover->height);
  }
}

// A value from a record or a file, quoted and escaped as identifiers are,
// cut to its first 64 bytes: a message names it, it does not reproduce it.
constexpr size_t kShownRoom = 2 + 64 * kMaxShownByte + 3 + 1;

// buffer needs kShownRoom bytes. The buffer is returned so the call can go straight into a format
// argument; a value longer than 64 bytes ends in "...".
static const char* shown(const unsigned char* text, size_t length, char* buffer) {
  size_t at = 0;
  buffer[at++] = '"';
  for (size_t i = 0; i < length && i < 64; ++i) at += EscapeByte(text[i], kEscapeAllButAscii, buffer + at);
  buffer[at++] = '"';
  if (length > 64) {
    memcpy(buffer + at, "...", 3);
    at += 3;
  }
  buffer[at] = '\0';
  return buffer;
}

// Messages longer than the 1023 characters text can hold are cut by vsnprintf. The attribute lets
// the compiler check each call's arguments against its format.
__attribute__((format(printf, 3, 4))) static void tell_rule(TellRule tell, void* context, const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  tell(context, text);
}

void CheckCoverArt(const CoverArt* cover, TellRule tell, void* context) {
  unsigned long long number = cover->picture;
  if (cover->format == nullptr) {
    tell_rule(tell, context, "Cover picture %llu is neither PNG nor JPEG, the only formats archives and "
                             "databases take for cover art", number);
    return;
  }
  // A picture whose size could not be read gets no further check, not even the transparency one.
  if (!cover->sized) return;
  unsigned long long width = cover->width;
  unsigned long long height = cover->height;
  // The squareness test runs only when both sides are at least 120, but the 1200 test always runs.
  // So 1300 x 500 gets both the 1:2 and the size message, while 100 x 300 gets only the too-small
  // one.
  if (width < 120 || height < 120) {
    tell_rule(tell, context, "Cover picture %llu is %llu x %llu pixels: cover art is at least 120 on each side",
              number, width, height);
  } else if (width > 2 * height || height > 2 * width) {
    tell_rule(tell, context, "Cover picture %llu is %llu x %llu pixels, further from square than 1:2, which cover "
                             "art may not be", number, width, height);
  }
  if (width > 1200 || height > 1200) {
    tell_rule(tell, context, "Cover picture %llu is %llu x %llu pixels: cover art should be no more than 1200 on a "
                             "side (960 x 960 is ideal)", number, width, height);
  }
  if (cover->transparent) {
    tell_rule(tell, context, "Cover picture %llu is a PNG with transparency, which cover art should not have: "
                             "shown on another background it changes", number);
  }
}

void CheckStoryIfid(const StoryIdentity* story, TellRule tell, void* context) {
  size_t length = 0;
  const unsigned char* ifid = StoryIfid(story, &length);
  // A missing IFID is not reported here. A computed Z-code IFID can fail the test, for instance
  // when its serial has lowercase letters, which serial_of keeps.
  if (ifid == nullptr || IsIfid(ifid, length)) return;
  char value[kShownRoom];
  tell_rule(tell, context, "Story's %s IFID %s is not an IFID: 8 to 63 capital letters, digits and hyphens",
            story->embedded != nullptr ? "embedded" : "computed", shown(ifid, length, value));
}

static bool same_text(RecordText text, const unsigned char* other, size_t length) {
  return text.length == length && memcmp(text.text, other, length) == 0;
}

// A <width> or <height> holds a positive integer, in decimal digits alone.
static bool same_number(RecordText text, uint64_t number) {
  // At most 19 digits are read, which cannot overflow 64 bits. Leading zeros are allowed, so 0960
  // matches 960, but a sign, space or unit makes it fail.
  if (text.length == 0 || text.length > 19) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < text.length; ++i) {
    if (text.text[i] < '0' || text.text[i] > '9') return false;
    value = 10 * value + (text.text[i] - '0');
  }
  return value == number;
}

// With no <cover>, only that fact is reported. A missing <format>, <height> or <width> is reported
// even when the picture's size is unknown, but a mismatch only when the picture's value is known.
// Formats compare exactly, so PNG does not match png.
static void check_cover_element(const StoryRecord* record, const CoverArt* cover, TellRule tell, void* context) {
  unsigned long long number = cover->picture;
  if (!record->cover) {
    tell_rule(tell, context, "IFmd record has no <cover>, which it must have when the file holds cover art "
                             "(picture %llu)", number);
    return;
  }
  char value[kShownRoom];
  RecordText format = TrimmedText(record->coverFormat);
  if (format.text == nullptr) {
    tell_rule(tell, context, "IFmd record's <cover> has no <format>");
  } else if (cover->format != nullptr && !same_text(format, reinterpret_cast<const unsigned char*>(cover->format),
                                                    strlen(cover->format))) {
    tell_rule(tell, context, "IFmd record's <cover> has the <format> %s, but cover picture %llu is %s",
              shown(format.text, format.length, value), number, cover->format);
  }
  struct Side {
    const char* name;
    RecordText text;
    uint64_t pixels;
  } sides[] = {{"height", record->coverHeight, cover->height}, {"width", record->coverWidth, cover->width}};
  for (const Side& side : sides) {
    RecordText text = TrimmedText(side.text);
    if (text.text == nullptr) {
      tell_rule(tell, context, "IFmd record's <cover> has no <%s>", side.name);
    } else if (cover->sized && !same_number(text, side.pixels)) {
      tell_rule(tell, context, "IFmd record's <cover> has the <%s> %s, but cover picture %llu is %llu pixels %s",
                side.name, shown(text.text, text.length, value), number,
                static_cast<unsigned long long>(side.pixels), strcmp(side.name, "width") == 0 ? "wide" : "high");
    }
  }
}

// Missing and empty are reported differently: ReadIfiction gives a null text for an absent element
// and a non-null one for an empty element, and trimming keeps the latter non-null.
static void check_needed(RecordText text, const char* name, TellRule tell, void* context) {
  RecordText trimmed = TrimmedText(text);
  if (trimmed.text == nullptr) {
    tell_rule(tell, context, "IFmd record's <bibliographic> has no <%s>", name);
  } else if (trimmed.length == 0) {
    tell_rule(tell, context, "IFmd record's <%s> is empty", name);
  }
}

void CheckRecord(const StoryRecord* record, const StoryIdentity* story, const CoverArt* cover, TellRule tell,
                 void* context) {
  // A record with no story has nothing else to check, so one message covers it.
  if (record->stories == 0) {
    tell_rule(tell, context, "IFmd record holds no <story>: readers find neither the game's IFID nor its title "
                             "in it");
    return;
  }
  if (!record->identification) {
    tell_rule(tell, context, "IFmd record has no <identification>, which holds the game's IFIDs and its format");
  } else {
    // formatCount counts every <format> in the first story's identification, including those not
    // kept.
    if (record->ifidCount == 0) tell_rule(tell, context, "IFmd record's <identification> holds no <ifid>");
    if (record->formatCount == 0) tell_rule(tell, context, "IFmd record's <identification> holds no <format>");
    if (record->formatCount > 1) {
      tell_rule(tell, context, "IFmd record's <identification> holds %llu <format> elements, not one",
                static_cast<unsigned long long>(record->formatCount));
    }
  }
  if (!record->bibliographic) {
    tell_rule(tell, context, "IFmd record has no <bibliographic>, which holds the game's title and author");
  } else {
    check_needed(record->title, "title", tell, context);
    check_needed(record->author, "author", tell, context);
  }
  char value[kShownRoom];
  // Each IFID is trimmed before the test, so spaces and line breaks around it are allowed.
  for (size_t k = 0; k < record->ifidCount; ++k) {
    RecordText ifid = TrimmedText(record->ifids[k]);
    if (!IsIfid(ifid.text, ifid.length)) {
      tell_rule(tell, context, "IFmd record's <ifid> %s is not an IFID: 8 to 63 capital letters, digits and hyphens",
                shown(ifid.text, ifid.length, value));
    }
  }
  RecordText format = TrimmedText(record->format);
  // The formats are compared only when both are known; an unrecognised chunk type gives a null
  // story format.
  if (format.text != nullptr && story != nullptr && story->format != nullptr &&
      !same_text(format, reinterpret_cast<const unsigned char*>(story->format), strlen(story->format))) {
    tell_rule(tell, context, "IFmd record's <format> is %s, but the story is %s",
              shown(format.text, format.length, value), story->format);
  }
  // Only an embedded IFID must be listed; a computed one is not looked for. The match is exact
  // after trimming, so letter case counts.
  if (story != nullptr && story->embedded != nullptr) {
    bool listed = false;
    for (size_t k = 0; k < record->ifidCount && !listed; ++k) {
      listed = same_text(TrimmedText(record->ifids[k]), story->embedded, story->embeddedLength);
    }
    if (!listed) {
      tell_rule(tell, context, "IFmd record does not list the IFID %s embedded in the story%s",
                shown(story->embedded, story->embeddedLength, value),
                record->ifidCount > 0 ? ", so the game goes by another" : "");
    }
  }
  // The cover checks run only when the caller passes cover art.
  if (cover != nullptr) check_cover_element(record, cover, tell, context);
}

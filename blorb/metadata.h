// What archives, databases and interpreters' libraries read from a released
// game besides its resources: its identity (the IFID), its bibliographic
// record (iFiction XML in the "IFmd" chunk) and its cover art (the picture
// that "Fspc" names). The rules live here, free of either tool's state: the
// checker tells what breaks them as notes, the packager as warnings, from
// the same checks and in the same words.
//
// An IFID is 8 to 63 capital letters, digits and hyphens. A story carries its
// own when its bytes hold "UUID://" IFID "//" anywhere; else Z-code and Glulx
// stories have one made from their headers:
//   ZCODE-RELEASE-SERIAL[-CHECKSUM]      e.g. ZCODE-8-040205-6630
//   GLULX-RELEASE-SERIAL-CHECKSUM        made by Inform ("Info" at 36)
//   GLULX-MEMORYSIZE-CHECKSUM            any other, both 8 hex digits
// and every other format has none. A Blorb file's IFIDs are those its record
// lists, else its story's; a file without a story is no work and has none.
#ifndef BLORBPACK_BLORB_METADATA_H
#define BLORBPACK_BLORB_METADATA_H

#include <cstddef>
#include <cstdint>

// The format's name in records ("zcode", "glulx", "tads2", ...) for the
// chunk type of a story, four stored bytes; null for a type that is none.
const char* StoryFormatName(const unsigned char* type);

// Whether the bytes are an IFID: 8 to 63 of 0-9, A-Z and '-'.
bool IsIfid(const unsigned char* text, size_t length);

// The first "UUID://" IFID "//" in data, letters, digits and hyphens between
// the slashes: true with where the IFID starts and its length.
bool FindEmbeddedIfid(const unsigned char* data, size_t length, size_t* start, size_t* ifidLength);

// A computed IFID and its terminator: "GLULX-65535-XXXXXX-FFFFFFFF" is the
// longest.
constexpr size_t kComputedIfidRoom = 32;

// What a story says of itself. The header's fields are as the IFID shows
// them: the serial with '-' for each byte that is no letter or digit, the
// checksum in upper-case hexadecimal.
struct StoryIdentity {
  const char* format;                    // null for a type that is no story
  const unsigned char* embedded;         // the embedded IFID, or null
  size_t embeddedLength;
  char computed[kComputedIfidRoom];      // "" when the format has none
  bool hasVersion;                       // Z-code: version; Glulx: versionText
  unsigned version;
  char versionText[16];                  // Glulx: "3.1.2"
  bool hasRelease;                       // release and serial
  unsigned release;
  char serial[7];
  bool hasChecksum;
  char checksum[9];
};

// Reads the identity of a story of the chunk type held in data[0, length).
void IdentifyStory(const unsigned char* type, const unsigned char* data, size_t length, StoryIdentity* story);

// The story's IFID, embedded or computed, with its length; null when it has
// none.
const unsigned char* StoryIfid(const StoryIdentity* story, size_t* length);

// A text of the record: the first element of its kind, its bytes as the
// document holds them once entities are read; text is null when the element
// is absent.
struct RecordText {
  const unsigned char* text;
  size_t length;
};

// What the first <story> of an iFiction record says. stories counts every
// <story> of the document.
struct StoryRecord {
  size_t stories;
  bool identification;
  RecordText* ifids;  // every <ifid> of <identification>, in document order
  size_t ifidCount;
  RecordText format;
  size_t formatCount;
  bool bibliographic;
  RecordText title;
  RecordText author;
  RecordText headline;
  RecordText firstpublished;
  RecordText language;
  RecordText genre;
  RecordText description;
  bool cover;
  RecordText coverFormat;
  RecordText coverWidth;
  RecordText coverHeight;
  // Where in the document the end tags of the first <story>, of its
  // <identification> and of its <cover> start, so that what is missing can
  // be inserted there without writing the rest anew; 0 when absent.
  uint64_t storyEnd;
  uint64_t identificationEnd;
  uint64_t coverEnd;
  unsigned char* storage;  // what the texts point into, owned by the reader that filled the record
};

// Frees what a reader of records allocated for record.
void FreeStoryRecord(StoryRecord* record);

// The text without the white space around it, as records compare values.
RecordText TrimmedText(RecordText text);

// The picture that "Fspc" names, as its chunk holds it.
struct CoverArt {
  uint64_t picture;
  const char* format;  // "png" or "jpg", as records name them; null for any other type
  bool sized;          // the picture's header gave width and height
  uint64_t width;
  uint64_t height;
  bool transparent;    // a PNG with an alpha channel or a tRNS chunk
};

// A JPEG's size, from its frame header, found by walking the segments as
// decoders do: each but the standalone markers carries its own length, and
// the frame header comes before the first scan. False when there is none.
bool JpegSize(const unsigned char* data, size_t length, uint64_t* width, uint64_t* height);

// The picture data packed under the chunk type (four stored bytes) as cover
// art: its format as records name it and, where its header tells, its size
// and whether it may be transparent.
void DescribeCoverArt(const unsigned char* type, const unsigned char* data, size_t length, uint64_t picture,
                      CoverArt* cover);

// Whether a PNG file may hold transparent pixels: its colour type has an
// alpha channel, or a tRNS chunk comes before its image data.
bool PngHasTransparency(const unsigned char* data, size_t length);

// Where each check tells what it found, one message at a time: the checker
// prints a note, the packager a warning. Texts are whole sentences without a
// final full stop; bytes from files in them are escaped (\xHH).
using TellRule = void (*)(void* context, const char* text);

// Cover art against what archives and databases require (PNG or JPEG, each
// side at least 120 pixels, no further from square than 1:2) and advise (no
// side over 1200 pixels, no transparency).
void CheckCoverArt(const CoverArt* cover, TellRule tell, void* context);

// The story's own IFID against the syntax.
void CheckStoryIfid(const StoryIdentity* story, TellRule tell, void* context);

// The record against the rules of iFiction (identification with IFIDs and one
// format, bibliographic with title and author, IFIDs in their syntax), the
// story (its format, its embedded IFID listed) and the cover (a <cover> that
// matches it). story and cover are null when the file has none.
void CheckRecord(const StoryRecord* record, const StoryIdentity* story, const CoverArt* cover, TellRule tell,
                 void* context);

#endif

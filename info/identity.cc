// What identifies the game in a Blorb file: its IFIDs, its story's format and
// own IFID, and its cover; and the notes that the rules of releases
// (blorb/metadata.h) give on them.
#include "info/layout.h"

#include <cstdlib>

// Fills identity from the whole chunks: the story from the index's Exec 0 entry, the first IFmd
// record, and the first four-byte Fspc cover, followed by that picture's type, format and size.
void find_identity(const unsigned char* bytes, size_t size, const Walk* walk, const Resources* resources,
                   Identity* identity) {
  // Zeroing leaves every flag false and every pointer null; the listing relies on a null coverType
  // to mean the index lacks the picture.
  memset(identity, 0, sizeof *identity);
  const Entry* story = find_entry(resources, reinterpret_cast<const unsigned char*>("Exec"), 0);
  if (story != nullptr && story->chunk != nullptr) {
    Piece piece = piece_at(bytes, static_cast<uint64_t>(story->chunk - bytes));
    identity->hasStory = true;
    identity->storyOffset = piece.offset;
    identity->storyType = piece.type;
    identity->storyLength = piece.length;
    // A story chunk that runs past the end of the bytes is not identified; it keeps only the
    // format name its type gives.
    identity->storyWhole = piece.end <= size;
    if (identity->storyWhole) {
      IdentifyStory(piece.type, bytes + piece.offset + kChunkHeaderSize, static_cast<size_t>(piece.length),
                    &identity->story);
    } else {
      identity->story.format = StoryFormatName(piece.type);
    }
  }
  bool recordSeen = false;
  for (size_t i = 0; i < walk->count; ++i) {
    Piece piece = piece_at(bytes, walk->offsets[i]);
    if (piece.end > size) continue;
    const unsigned char* data = bytes + piece.offset + kChunkHeaderSize;
    // Readers take the first of each, as the checks tell of any second.
    if (is_id(piece.type, "IFmd") && !recordSeen) {
      recordSeen = true;
      identity->recordOffset = piece.offset;
      identity->hasRecord = read_record(data, piece.length, &identity->record);
    } else if (is_id(piece.type, "Fspc") && piece.length == 4 && !identity->hasCover) {
      identity->hasCover = true;
      identity->coverOffset = piece.offset;
      identity->cover.picture = long_at(data);
    }
  }
  if (!identity->hasCover) return;
  const Entry* picture = find_entry(resources, reinterpret_cast<const unsigned char*>("Pict"),
                                    identity->cover.picture);
  if (picture == nullptr || picture->chunk == nullptr) return;
  Piece piece = piece_at(bytes, static_cast<uint64_t>(picture->chunk - bytes));
  // The type and offset are kept before the end test, so a picture cut short is still listed by
  // type, but with no format or size.
  identity->coverType = piece.type;
  identity->pictureOffset = piece.offset;
  if (piece.end > size) return;
  const unsigned char* data = bytes + piece.offset + kChunkHeaderSize;
  if (is_id(piece.type, "PNG ")) {
    identity->cover.format = "png";
    identity->cover.transparent = PngHasTransparency(data, static_cast<size_t>(piece.length));
  } else if (is_id(piece.type, "JPEG")) {
    identity->cover.format = "jpg";
  }
  identity->cover.sized = picture_size(&piece, data, &identity->cover.width, &identity->cover.height);
}

void free_identity(Identity* identity) {
  if (identity->hasRecord) FreeStoryRecord(&identity->record);
}

// Calls each once per IFID and returns the count: the record's IFIDs when it has any, trimmed, and
// otherwise the story's own IFID, giving 0 when there is none.
size_t file_ifids(const Identity* identity, void (*each)(void* context, const unsigned char* text, size_t length),
                  void* context) {
  if (identity->hasRecord && identity->record.ifidCount > 0) {
    for (size_t k = 0; k < identity->record.ifidCount; ++k) {
      RecordText ifid = TrimmedText(identity->record.ifids[k]);
      each(context, ifid.text, ifid.length);
    }
    return identity->record.ifidCount;
  }
  if (!identity->hasStory) return 0;
  size_t length = 0;
  const unsigned char* ifid = StoryIfid(&identity->story, &length);
  if (ifid == nullptr) return 0;
  each(context, ifid, length);
  return 1;
}

struct ListedIfids {
  FILE* out;
  size_t shown;
};

static void list_ifid(void* context, const unsigned char* text, size_t length) {
  ListedIfids* listed = static_cast<ListedIfids*>(context);
  if (listed->shown++ > 0) fputs(", ", listed->out);
  print_text(listed->out, text, length);
}

void list_identity(FILE* out, const char* name, const Identity* identity) {
  begin_line(out, name);
  if (!identity->hasStory) {
    fputs("no IFID: the file holds no story\n", out);
  } else {
    // A first pass with a callback that does nothing only counts the IFIDs, which picks "IFID" or
    // "IFIDs" before any is printed.
    size_t count = file_ifids(identity, [](void*, const unsigned char*, size_t) {}, nullptr);
    if (count == 0) {
      fputs("no IFID: the story has none\n", out);
    } else {
      fputs(count == 1 ? "IFID " : "IFIDs ", out);
      ListedIfids listed = {out, 0};
      file_ifids(identity, list_ifid, &listed);
      fputc('\n', out);
    }
    // The story line is written only when a story exists.
    begin_line(out, name);
    char type[kQuotedIdSize];
    if (identity->story.format != nullptr) {
      fprintf(out, "story: format \"%s\"", identity->story.format);
    } else {
      fprintf(out, "story: format unknown, chunk type %s", quoted(identity->storyType, type));
    }
    size_t length = 0;
    const unsigned char* ifid = StoryIfid(&identity->story, &length);
    if (ifid == nullptr) {
      fputs(", IFID not computed\n", out);
    } else {
      fputs(", IFID ", out);
      print_text(out, ifid, length);
      // Whether the IFID was embedded in the story or derived from its header follows
      // story.embedded.
      fputs(identity->story.embedded != nullptr ? " embedded\n" : " from its header\n", out);
    }
  }
  if (!identity->hasCover) return;
  begin_line(out, name);
  fprintf(out, "cover: picture %llu", wide(identity->cover.picture));
  // A null coverType means the index has no such picture, so the line ends there.
  if (identity->coverType == nullptr) {
    fputs(", which the index does not have\n", out);
    return;
  }
  char type[kQuotedIdSize];
  fprintf(out, ", %s", quoted(identity->coverType, type));
  if (identity->cover.sized) {
    fprintf(out, ", %llu x %llu pixels", wide(identity->cover.width), wide(identity->cover.height));
  }
  fputc('\n', out);
}

// The rules tell a message at a time; the note takes its place in the file.
struct Noting {
  Report* report;
  uint64_t offset;
};

static void note_rule(void* context, const char* text) {
  Noting* noting = static_cast<Noting*>(context);
  note(noting->report, noting->offset, "%s", text);
}

void check_identity(Report* report, const Identity* identity) {
  // A story cut short is left out of the checks, as find_identity did not identify it.
  const StoryIdentity* story = identity->hasStory && identity->storyWhole ? &identity->story : nullptr;
  // A Rect as the cover is already a problem, and a picture the index lacks
  // has nothing to check.
  bool art = identity->hasCover && identity->coverType != nullptr && !is_id(identity->coverType, "Rect");
  if (story != nullptr) {
    Noting noting = {report, identity->storyOffset};
    CheckStoryIfid(story, note_rule, &noting);
  }
  if (identity->hasRecord) {
    Noting noting = {report, identity->recordOffset};
    // The record is checked against the cover only when the cover is a picture in the index and
    // not a Rect.
    CheckRecord(&identity->record, story, art ? &identity->cover : nullptr, note_rule, &noting);
  }
  if (art) {
    Noting noting = {report, identity->pictureOffset};
    CheckCoverArt(&identity->cover, note_rule, &noting);
  }
}

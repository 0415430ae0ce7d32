// The listing as JSON, one object a file on one line, for programs: the same
// facts and checks as the text, under keys that stay as blorbinfo(1) lists
// them. Written by hand with one escaping function, as no JSON library can
// be counted on where the tools are built.
#include "info/layout.h"

void print_json_string(FILE* out, const unsigned char* text, size_t length) {
  fputc('"', out);
  size_t at = 0;
  while (at < length) {
    unsigned char c = text[at];
    // For the ASCII bytes that get escapes, the sequence is one byte long, so the advance at the
    // end of the loop moves one byte past them.
    uint64_t sequence = utf8_sequence(text + at, length - at);
    const char* escape = c == '"'    ? "\\\""
                         : c == '\\' ? "\\\\"
                         : c == '\b' ? "\\b"
                         : c == '\f' ? "\\f"
                         : c == '\n' ? "\\n"
                         : c == '\r' ? "\\r"
                         : c == '\t' ? "\\t"
                                     : nullptr;
    if (escape != nullptr) {
      fputs(escape, out);
    } else if (sequence == 0) {
      fputs("\\ufffd", out);
      // Setting the length to one makes the invalid byte count as consumed, so the next pass
      // starts at the byte after it.
      sequence = 1;
    } else if (c < 0x20 || c == 0x7F) {
      fprintf(out, "\\u%04x", c);
    } else if (c == 0xC2 && text[at + 1] < 0xA0) {
      fprintf(out, "\\u%04x", text[at + 1]);  // U+0080 to U+009F
    } else {
      fwrite(text + at, 1, static_cast<size_t>(sequence), out);
    }
    at += sequence == 0 ? 1 : static_cast<size_t>(sequence);
  }
  fputc('"', out);
}

// Used for NUL-terminated strings such as the file name and the texts of findings.
static void json_text(FILE* out, const char* text) {
  print_json_string(out, reinterpret_cast<const unsigned char*>(text), strlen(text));
}

// Exactly kIdSize bytes, so any of them may be NUL or non-text and still be escaped.
static void json_id(FILE* out, const unsigned char* id) { print_json_string(out, id, kIdSize); }

// A key and its text, which may be absent (null).
static void json_record_text(FILE* out, const char* key, RecordText text, bool* first) {
  // An absent text leaves its key out entirely rather than writing null. The first flag decides
  // whether a comma comes before the key.
  if (text.text == nullptr) return;
  RecordText trimmed = TrimmedText(text);
  fprintf(out, "%s\"%s\":", *first ? "" : ",", key);
  print_json_string(out, trimmed.text, trimmed.length);
  *first = false;
}

// The context that file_ifids passes back to json_ifid; shown counts the IFIDs written so far, so
// that commas go only between them.
struct JsonIfids {
  FILE* out;
  size_t shown;
};

static void json_ifid(void* context, const unsigned char* text, size_t length) {
  JsonIfids* list = static_cast<JsonIfids*>(context);
  // Post-increment puts a comma before every IFID but the first.
  if (list->shown++ > 0) fputc(',', list->out);
  print_json_string(list->out, text, length);
}

// Writes null without a story. Inside the object, "ifid" is null when StoryIfid finds none, and
// the optional keys appear only when their has-flags are set.
static void json_story(FILE* out, const Identity* identity) {
  if (!identity->hasStory) {
    fputs("null", out);
    return;
  }
  const StoryIdentity* story = &identity->story;
  fputs("{\"type\":", out);
  json_id(out, identity->storyType);
  fprintf(out, ",\"bytes\":%llu,\"ifid\":", wide(identity->storyLength));
  size_t length = 0;
  const unsigned char* ifid = StoryIfid(story, &length);
  if (ifid == nullptr) {
    fputs("null", out);
  } else {
    print_json_string(out, ifid, length);
  }
  // A nonempty versionText is written as a JSON string in preference to the numeric version.
  if (story->hasVersion && story->versionText[0] != '\0') {
    fprintf(out, ",\"version\":\"%s\"", story->versionText);
  } else if (story->hasVersion) {
    fprintf(out, ",\"version\":%u", story->version);
  }
  // Release and serial always appear together, under the single hasRelease flag.
  if (story->hasRelease) fprintf(out, ",\"release\":%u,\"serial\":\"%s\"", story->release, story->serial);
  if (story->hasChecksum) fprintf(out, ",\"checksum\":\"%s\"", story->checksum);
  fputc('}', out);
}

// Optional texts are left out when absent, but "ifids" is always written, as an empty array when
// the record lists none. Setting first to false after it keeps the comma in front of "format".
static void json_metadata(FILE* out, const Identity* identity) {
  if (!identity->hasRecord) {
    fputs("null", out);
    return;
  }
  const StoryRecord* record = &identity->record;
  fputc('{', out);
  bool first = true;
  json_record_text(out, "title", record->title, &first);
  json_record_text(out, "author", record->author, &first);
  json_record_text(out, "headline", record->headline, &first);
  json_record_text(out, "firstpublished", record->firstpublished, &first);
  json_record_text(out, "language", record->language, &first);
  json_record_text(out, "genre", record->genre, &first);
  json_record_text(out, "description", record->description, &first);
  fprintf(out, "%s\"ifids\":[", first ? "" : ",");
  for (size_t k = 0; k < record->ifidCount; ++k) {
    RecordText ifid = TrimmedText(record->ifids[k]);
    if (k > 0) fputc(',', out);
    print_json_string(out, ifid.text, ifid.length);
  }
  fputc(']', out);
  first = false;
  json_record_text(out, "format", record->format, &first);
  fputc('}', out);
}

// The format is null when the cover's kind is unknown, and the width and height are null together
// unless the picture's size could be read.
static void json_cover(FILE* out, const Identity* identity) {
  if (!identity->hasCover) {
    fputs("null", out);
    return;
  }
  const CoverArt* cover = &identity->cover;
  fprintf(out, "{\"picture\":%llu,\"format\":", wide(cover->picture));
  if (cover->format == nullptr) {
    fputs("null", out);
  } else {
    fprintf(out, "\"%s\"", cover->format);
  }
  if (cover->sized) {
    fprintf(out, ",\"width\":%llu,\"height\":%llu}", wide(cover->width), wide(cover->height));
  } else {
    fputs(",\"width\":null,\"height\":null}", out);
  }
}

// Writes one object for each entry that the index chunk and the file both hold (index->entries,
// not the count field). When no chunk other than the index itself starts at the entry's start,
// "type" and "bytes" are null but the offset is still given.
static void json_resources(FILE* out, const unsigned char* bytes, size_t size, const Walk* walk, const Index* index,
                           const Resources* resources) {
  fputc('[', out);
  for (uint64_t k = 0; k < index->entries; ++k) {
    // Each entry holds its usage identifier first, then the resource number at +4 and the start
    // offset at +8.
    const unsigned char* entry = bytes + entry_offset(index, k);
    uint64_t number = long_at(entry + 4);
    uint64_t start = long_at(entry + 8);
    fputs(k > 0 ? ",{\"usage\":" : "{\"usage\":", out);
    json_id(out, entry);
    fprintf(out, ",\"number\":%llu,\"type\":", wide(number));
    if (is_resource_start(walk, index, start)) {
      Piece piece = piece_at(bytes, start);
      json_id(out, piece.type);
      fprintf(out, ",\"offset\":%llu,\"bytes\":%llu", wide(start), wide(piece.length));
      uint64_t width = 0;
      uint64_t height = 0;
      // Width and height are read only for a Pict entry whose chunk data ends inside the file, so
      // picture_size never reads past the bytes.
      if (is_id(entry, "Pict") && piece.end <= size &&
          picture_size(&piece, bytes + piece.offset + kChunkHeaderSize, &width, &height)) {
        fprintf(out, ",\"width\":%llu,\"height\":%llu", wide(width), wide(height));
      }
    } else {
      fprintf(out, "null,\"offset\":%llu,\"bytes\":null", wide(start));
    }
    const Description* description =
        find_description(resources->descriptions, resources->descriptionCount, entry, number);
    if (description != nullptr) {
      fputs(",\"alt\":", out);
      print_json_string(out, description->text, static_cast<size_t>(description->length));
    }
    fputc('}', out);
  }
  fputc(']', out);
}

// Lists every chunk in walk order, with the length its header claims, even when that length
// reaches beyond the file.
static void json_chunks(FILE* out, const unsigned char* bytes, const Walk* walk) {
  fputc('[', out);
  for (size_t i = 0; i < walk->count; ++i) {
    Piece piece = piece_at(bytes, walk->offsets[i]);
    fprintf(out, "%s{\"offset\":%llu,\"type\":", i > 0 ? "," : "", wide(piece.offset));
    json_id(out, piece.type);
    fprintf(out, ",\"bytes\":%llu}", wide(piece.length));
  }
  fputc(']', out);
}

static void json_findings(FILE* out, const Report* report, bool notes) {
  fputc('[', out);
  bool first = true;
  for (size_t k = 0; k < report->findingCount; ++k) {
    const Finding* finding = &report->findings[k];
    // Called twice, once for problems and once for notes; this flag keeps each finding in exactly
    // one of the two arrays.
    if (finding->isNote != notes) continue;
    fprintf(out, "%s{\"offset\":%llu,\"text\":", first ? "" : ",", wide(finding->offset));
    json_text(out, finding->text);
    fputc('}', out);
    first = false;
  }
  fputc(']', out);
}

// Writes every key whatever the file holds. Parts the file lacks become null or [], so that
// programs reading the output can count on each key being present.
void print_json_listing(FILE* out, const char* name, const char* size, const unsigned char* form,
                        const Identity* identity, const unsigned char* bytes, size_t fileSize, const Walk* walk,
                        const Index* index, const Resources* resources, const Report* report) {
  fputs("{\"file\":", out);
  json_text(out, name);
  fprintf(out, ",\"bytes\":%s,\"form\":", size);
  if (form == nullptr) {
    fputs("null", out);
  } else {
    json_id(out, form);
  }
  fputs(",\"ifids\":[", out);
  // The top-level IFID list is filled only when a story was found; without one it stays [].
  if (identity != nullptr && identity->hasStory) {
    JsonIfids list = {out, 0};
    file_ifids(identity, json_ifid, &list);
  }
  fputs("],\"format\":", out);
  if (identity != nullptr && identity->hasStory && identity->story.format != nullptr) {
    fprintf(out, "\"%s\"", identity->story.format);
  } else {
    fputs("null", out);
  }
  // A zero-initialised identity whose has-flags are all false, so each helper below writes null
  // when no identity was passed.
  static const Identity kNone = {};
  fputs(",\"story\":", out);
  json_story(out, identity != nullptr ? identity : &kNone);
  fputs(",\"metadata\":", out);
  json_metadata(out, identity != nullptr ? identity : &kNone);
  fputs(",\"cover\":", out);
  json_cover(out, identity != nullptr ? identity : &kNone);
  fputs(",\"resources\":", out);
  // Resources come from the index entries, so they are written only when an index chunk was found;
  // walk and resources are assumed valid whenever that holds.
  if (index != nullptr && index->found) {
    json_resources(out, bytes, fileSize, walk, index, resources);
  } else {
    fputs("[]", out);
  }
  fputs(",\"chunks\":", out);
  if (walk != nullptr) {
    json_chunks(out, bytes, walk);
  } else {
    fputs("[]", out);
  }
  fputs(",\"problems\":", out);
  json_findings(out, report, false);
  fputs(",\"notes\":", out);
  json_findings(out, report, true);
  // The newline closes the object, giving one line per file.
  fputs("}\n", out);
}

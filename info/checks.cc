// The checks of the optional chunks the format defines, and the dispatch of
// every chunk's data to its checks. The file's structure is checked before
// these (structure.cc); here every chunk lies whole in the file.
#include "info/layout.h"

#include <cstdlib>

// Types allowed once, in the order of Resources::firstOnce.
static const char kOnce[] = "IFhdPlteFspcRDesIFmdRelNResoAPalLoopAUTH(c) ";

// Returns the byte length of the well-formed UTF-8 sequence at text, or 0 when the sequence is
// ill-formed or needs more than the left bytes. The caller must pass left of at least 1, since
// text[0] is read first. For example, E2 82 AC gives more = 2, its continuation bytes lie in
// 80..BF, and the result is 3. C0, C1 and F5 to FF fall to 4 and are rejected, so overlong
// two-byte forms and values past U+10FFFF never pass.
uint64_t utf8_sequence(const unsigned char* text, uint64_t left) {
  unsigned char c = text[0];
  // How many continuation bytes follow; 4 for a byte that starts nothing.
  uint64_t more = c < 0x80                  ? 0
                  : c >= 0xC2 && c <= 0xDF ? 1
                  : c >= 0xE0 && c <= 0xEF ? 2
                  : c >= 0xF0 && c <= 0xF4 ? 3
                                           : 4;
  // The sequence must fit in what is left: with left = 2 and a leading E2, 2 - 1 = 1 is less than
  // 2, so the cut-off sequence gives 0.
  if (more == 4 || left - 1 < more) return 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // The second byte's range is narrowed as UTF-8 requires: after E0 it starts at A0 and after F0
  // at 90, rejecting overlong forms; after ED it ends at 9F, excluding the surrogates; after F4 it
  // ends at 8F, staying within U+10FFFF.
  if (c == 0xE0) low = 0xA0;
  if (c == 0xED) high = 0x9F;
  if (c == 0xF0) low = 0x90;
  if (c == 0xF4) high = 0x8F;
  for (uint64_t k = 1; k <= more; ++k) {
    unsigned char next = text[k];
    // Only the first continuation byte takes the narrowed range; every later one must lie in
    // 80..BF.
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
  }
  return 1 + more;
}

// Returns the offset of the first byte that starts no well-formed sequence, or length when all of
// it is UTF-8, so an empty text gives 0, which means no error. For "A" followed by C3 with length
// 2, 'A' advances at to 1, then C3 needs one more byte with only one left, so the result is 1.
uint64_t utf8_error(const unsigned char* text, uint64_t length) {
  uint64_t at = 0;
  while (at < length) {
    uint64_t sequence = utf8_sequence(text + at, length - at);
    if (sequence == 0) return at;
    at += sequence;
  }
  return length;
}

// expat would take UTF-16 by its byte order mark or its pattern of NUL
// bytes, and find it well-formed; readers expect UTF-8, in which no XML
// document holds a NUL byte.
uint64_t ifmd_text_error(const unsigned char* data, uint64_t length) {
  // A NUL byte is valid UTF-8, so it is looked for separately, and only before the first encoding
  // error; the result is whichever of the two comes first.
  uint64_t bad = utf8_error(data, length);
  for (uint64_t at = 0; at < bad; ++at) {
    if (data[at] == 0) return at;
  }
  return bad;
}

// A picture or sound ("Pict" or "Snd ") named by an optional chunk must be
// one the index has.
static const Entry* named_resource(Report* report, uint64_t at, const Resources* resources, const char* usage,
                                   uint64_t number, const char* what) {
  // A null result means the index has no resource of that usage and number, which is reported here
  // and left for the caller to test as well.
  const Entry* entry = find_entry(resources, reinterpret_cast<const unsigned char*>(usage), number);
  if (entry == nullptr) {
    // Any usage other than "Pict" is worded as a sound.
    problem(report, at, "%s names %s %llu, which the index does not have", what,
            is_id(reinterpret_cast<const unsigned char*>(usage), "Pict") ? "picture" : "sound",
            wide(number));
  }
  // The entry is returned so that callers can check what it points to, as the Fspc check does with
  // a Rect.
  return entry;
}

// A number in a list of them and its place, for finding repeats.
struct Numbered {
  // The four-byte number read from the list.
  uint64_t number;
  // The index of the number in the list, which breaks ties when sorting.
  uint64_t position;
};

// Orders by number, then by position, so that equal numbers keep their list order after qsort, and
// the first of each run of equal numbers is the earliest one in the list.
static int compare_numbered(const void* a, const void* b) {
  const Numbered* left = static_cast<const Numbered*>(a);
  const Numbered* right = static_cast<const Numbered*>(b);
  if (left->number != right->number) return left->number < right->number ? -1 : 1;
  return left->position < right->position ? -1 : left->position > right->position ? 1 : 0;
}

// For each of count numbers stride bytes apart, the first position holding
// the same number: itself when it is the first. Sorting keeps long lists
// from taking quadratic time.
static uint64_t* first_of_numbers(const unsigned char* data, uint64_t count, uint64_t stride) {
  size_t n = static_cast<size_t>(count);
  Numbered* items = static_cast<Numbered*>(grow(nullptr, n, sizeof(Numbered)));
  // Number k is read stride * k bytes into data.
  for (size_t k = 0; k < n; ++k) items[k] = {long_at(data + stride * k), k};
  qsort(items, n, sizeof(Numbered), compare_numbered);
  uint64_t* first = static_cast<uint64_t*>(grow(nullptr, n, sizeof(uint64_t)));
  for (size_t k = 0; k < n; ++k) {
    bool repeat = k > 0 && items[k].number == items[k - 1].number;
    // In sorted order the first item of a run points to itself, and each later item copies the
    // entry already filled in for the item before it. For numbers 5, 3, 5 at positions 0, 1, 2,
    // the sorted items are (3,1), (5,0), (5,2), so first[1] = 1, first[0] = 0 and first[2] =
    // first[0] = 0.
    first[items[k].position] = repeat ? first[items[k - 1].position] : items[k].position;
  }
  free(items);
  return first;
}

// Checks an RDes chunk, a count followed by entries. Each entry is checked for being a repeat, for
// naming a resource in the index and for holding UTF-8 text, and then the entries actually read
// are compared with the count claimed and with the chunk's length.
static void check_descriptions(Report* report, const unsigned char* bytes, const Piece* piece,
                               const Resources* resources) {
  // Without four bytes there is no count, and no entry can be read, so nothing else is checked.
  if (piece->length < 4) {
    problem(report, piece->offset, "RDes chunk of %llu %s has no room for its count", wide(piece->length),
            plural(piece->length, "byte", "bytes"));
    return;
  }
  size_t count = 0;
  uint64_t end = 0;
  Description* descriptions = read_descriptions(bytes, piece, &count, &end);
  uint64_t claimed = long_at(bytes + piece->offset + kChunkHeaderSize);
  // Lookups go through a sorted copy, while the loop walks the entries in file order, so each
  // problem is reported in file order.
  Description* sorted = static_cast<Description*>(grow(nullptr, count, sizeof(Description)));
  if (count > 0) memcpy(sorted, descriptions, count * sizeof(Description));
  sort_descriptions(sorted, count);
  char usage[kQuotedIdSize];
  for (size_t k = 0; k < count; ++k) {
    const Description* description = &descriptions[k];
    quoted(description->usage, usage);
    // When find_description returns an entry at another offset, that earlier entry has the same
    // usage and number, and this one is reported as its repeat.
    const Description* first = find_description(sorted, count, description->usage, description->number);
    if (first->at != description->at) {
      problem(report, description->at, "RDes entry %s %llu repeats the entry at 0x%06llX", usage,
              wide(description->number), wide(first->at));
    }
    if (find_entry(resources, description->usage, description->number) == nullptr) {
      problem(report, description->at, "RDes entry %s %llu describes a resource the index does not have", usage,
              wide(description->number));
    }
    uint64_t bad = utf8_error(description->text, description->length);
    if (bad < description->length) {
      // The reported offset counts from the entry's start, with its text beginning 12 bytes into
      // the entry.
      problem(report, description->at, "RDes entry %s %llu is not UTF-8 text: byte 0x%02X at 0x%06llX", usage,
              wide(description->number), description->text[bad], wide(description->at + 12 + bad));
    }
  }
  // The two cases exclude each other. Fewer entries than claimed means one ran out of room, while
  // any other difference between end and the chunk length is bytes left over. For example, a
  // 30-byte chunk claiming 1 entry with 10 bytes of text ends at 4 + 12 + 10 = 26, leaving 4
  // bytes.
  if (count < claimed) {
    problem(report, piece->offset + kChunkHeaderSize + end,
            "RDes entry %llu of %llu runs past the end of the chunk", wide(count + 1), wide(claimed));
  } else if (end != piece->length) {
    problem(report, piece->offset + kChunkHeaderSize + end, "RDes chunk holds %llu %s after its %llu %s",
            wide(piece->length - end), plural(piece->length - end, "byte", "bytes"), wide(claimed),
            plural(claimed, "entry", "entries"));
  }
  free(sorted);
  free(descriptions);
}

// A ratio is numerator and denominator; 0/0 stands for no limit except in
// the standard ratio, and one zero half is never a ratio at all.
static void check_ratio(Report* report, uint64_t at, uint64_t picture, const unsigned char* ratio, const char* which,
                        bool limit) {
  // Each ratio is two four-byte numbers, the numerator first.
  uint64_t numerator = long_at(ratio);
  uint64_t denominator = long_at(ratio + 4);
  bool bothZero = numerator == 0 && denominator == 0;
  // For example, 0/0 passes as a minimum or maximum but is reported as the standard ratio, while
  // 3/0 or 0/5 is always reported.
  if ((numerator == 0 || denominator == 0) && !(limit && bothZero)) {
    problem(report, at, "Reso entry for picture %llu has a %s ratio of %llu/%llu, %s", wide(picture), which,
            wide(numerator), wide(denominator),
            limit ? "with one half zero (only 0/0, no limit, may hold a zero)" : "which may hold no zero");
  }
}

// Checks a Reso chunk: a 24-byte header of the standard, minimum and maximum window width and
// height, then 28-byte entries. For example, a length of 80 gives (80 - 24) / 28 = 2 entries,
// while 70 is reported and the checks stop.
static void check_scaling(Report* report, const unsigned char* bytes, const Piece* piece, const Resources* resources) {
  const unsigned char* data = bytes + piece->offset + kChunkHeaderSize;
  uint64_t at = piece->offset + kChunkHeaderSize;
  if (piece->length < 24 || (piece->length - 24) % 28 != 0) {
    problem(report, piece->offset, "Reso chunk is %llu %s, not 24 + 28 x its entries", wide(piece->length),
            plural(piece->length, "byte", "bytes"));
    return;
  }
  const char* axes[] = {"width", "height"};
  for (int axis = 0; axis < 2; ++axis) {
    uint64_t standard = long_at(data + 4 * axis);
    uint64_t minimum = long_at(data + 8 + 4 * axis);
    uint64_t maximum = long_at(data + 16 + 4 * axis);
    if (standard == 0) {
      problem(report, at + 4 * static_cast<uint64_t>(axis), "Reso standard window %s is 0", axes[axis]);
    } else if ((minimum != 0 && minimum > standard) || (maximum != 0 && maximum < standard)) {
      problem(report, at + 4 * static_cast<uint64_t>(axis),
              "Reso window %s: minimum %llu and maximum %llu do not bracket the standard %llu", axes[axis],
              wide(minimum), wide(maximum), wide(standard));
    }
  }
  uint64_t count = (piece->length - 24) / 28;
  // The repeats are found by picture number, the first four bytes of each entry.
  uint64_t* first = first_of_numbers(data + 24, count, 28);
  for (uint64_t k = 0; k < count; ++k) {
    const unsigned char* entry = data + 24 + 28 * k;
    uint64_t entryAt = at + 24 + 28 * k;
    uint64_t picture = long_at(entry);
    if (first[k] != k) {
      problem(report, entryAt, "Reso entry for picture %llu repeats the entry at 0x%06llX", wide(picture),
              wide(at + 24 + 28 * first[k]));
    }
    named_resource(report, entryAt, resources, "Pict", picture, "Reso entry");
    // An entry is the picture number followed by three eight-byte ratios, at 4, 12 and 20, making
    // up its 28 bytes.
    check_ratio(report, entryAt, picture, entry + 4, "standard", false);
    check_ratio(report, entryAt, picture, entry + 12, "minimum", true);
    check_ratio(report, entryAt, picture, entry + 20, "maximum", true);
  }
  free(first);
}

// Loop and APal are lists of fixed-size entries, each opening with the
// number of a resource.
static void check_list(Report* report, const unsigned char* bytes, const Piece* piece, const Resources* resources,
                       uint64_t stride, const char* usage, const char* shape) {
  char type[kQuotedIdSize];
  quoted(piece->type, type);
  // A length that is not a whole number of entries is reported, and the entries are not read,
  // since their bounds are unknown.
  if (piece->length % stride != 0) {
    problem(report, piece->offset, "%s chunk is %llu %s, not a multiple of %llu (%s)", type, wide(piece->length),
            plural(piece->length, "byte", "bytes"), wide(stride), shape);
    return;
  }
  char what[64];
  snprintf(what, sizeof what, "%s entry", type);
  // Each entry is checked at its offset in the file: Loop entries are 8 bytes apart and APal
  // entries 4.
  for (uint64_t at = 0; at < piece->length; at += stride) {
    uint64_t entryAt = piece->offset + kChunkHeaderSize + at;
    named_resource(report, entryAt, resources, usage, long_at(bytes + entryAt), what);
  }
}

static void check_release(Report* report, const unsigned char* data, const Piece* piece, const Resources* resources) {
  // Only a 13-byte chunk is compared below.
  if (piece->length != 13) {
    problem(report, piece->offset, "IFhd chunk is %llu %s, not 13 (release, serial, checksum, initial PC)",
            wide(piece->length), plural(piece->length, "byte", "bytes"));
    return;
  }
  // The story's header holds the same three fields at its own offsets.
  const unsigned char* story = resources->zcode;
  // The comparison needs the story's header through offset 0x1D, so a shorter or missing Z-code
  // story skips it.
  if (story == nullptr || resources->zcodeLength < 0x1E) return;
  // The release at 0, the serial at 2 and the checksum at 8 are compared with the story's bytes at
  // 2, 0x12 and 0x1C. The remaining three bytes, the initial PC, are not compared.
  if (memcmp(data, story + 2, 2) != 0 || memcmp(data + 2, story + 0x12, 6) != 0 ||
      memcmp(data + 8, story + 0x1C, 2) != 0) {
    char serial[2 + 4 * 6 + 1];
    char storySerial[2 + 4 * 6 + 1];
    problem(report, piece->offset,
            "IFhd chunk holds release %u, serial %s, checksum 0x%04X, but the Z-code story has release %u, "
            "serial %s, checksum 0x%04X: interpreters take it for another story's header",
            short_at(data), quote_bytes(data + 2, 6, serial), short_at(data + 8), short_at(story + 2),
            quote_bytes(story + 0x12, 6, storySerial), short_at(story + 0x1C));
  }
}

// Checks one chunk's data, which lies whole in the file. Types allowed once are counted first,
// then the type picks its own checks. The resources' firstOnce offsets are updated here, so chunks
// must be passed in file order for the message to name the earlier chunk as the first.
void check_chunk_data(Report* report, const unsigned char* bytes, const Piece* piece, Resources* resources) {
  const unsigned char* data = bytes + piece->offset + kChunkHeaderSize;
  uint64_t length = piece->length;
  char type[kQuotedIdSize];
  quoted(piece->type, type);
  // kOnce holds one kIdSize-byte type after another. Zero in firstOnce means none has been seen
  // yet, and any later chunk of the same type is reported against the offset kept.
  for (size_t k = 0; k < kOnceTypes; ++k) {
    if (!is_id(piece->type, kOnce + kIdSize * k)) continue;
    if (resources->firstOnce[k] == 0) {
      resources->firstOnce[k] = piece->offset;
    } else {
      problem(report, piece->offset, "Second %s chunk (the first is at 0x%06llX): the format allows one", type,
              wide(resources->firstOnce[k]));
    }
  }
  uint64_t width = 0;
  uint64_t height = 0;
  // picture_size is tried only when the data opens with the PNG signature; without the signature
  // nothing is reported here.
  if (is_id(piece->type, "PNG ") && length >= 8 && memcmp(data, "\x89PNG\r\n\x1A\n", 8) == 0 &&
      !picture_size(piece, data, &width, &height)) {
    problem(report, piece->offset, "PNG chunk has no IHDR header after its signature: interpreters cannot size "
                                   "the picture");
  } else if (is_id(piece->type, "JPEG") && length >= 3 && memcmp(data, "\xFF\xD8\xFF", 3) == 0 &&
             !picture_size(piece, data, &width, &height)) {
    problem(report, piece->offset, "JPEG chunk has no frame header before its image data: interpreters cannot "
                                   "size the picture");
  } else if (is_id(piece->type, "Rect") && length != 8) {
    problem(report, piece->offset, "Rect chunk is %llu %s, not 8 (width and height)", wide(length),
            plural(length, "byte", "bytes"));
  } else if (is_id(piece->type, "Fspc")) {
    if (length != 4) {
      problem(report, piece->offset, "Fspc chunk is %llu %s, not 4 (a picture number)", wide(length),
              plural(length, "byte", "bytes"));
      return;
    }
    const Entry* entry = named_resource(report, piece->offset, resources, "Pict", long_at(data), "Fspc chunk");
    // A found entry can still have no chunk, so the pointer is tested before its type.
    if (entry != nullptr && entry->chunk != nullptr && is_id(entry->chunk, "Rect")) {
      problem(report, piece->offset, "Fspc chunk names picture %llu, a Rect, which holds no picture to show",
              wide(long_at(data)));
    }
  } else if (is_id(piece->type, "RDes")) {
    check_descriptions(report, bytes, piece, resources);
  } else if (is_id(piece->type, "Reso")) {
    check_scaling(report, bytes, piece, resources);
  } else if (is_id(piece->type, "Loop")) {
    check_list(report, bytes, piece, resources, 8, "Snd ", "sound number, repeat count");
  } else if (is_id(piece->type, "APal")) {
    check_list(report, bytes, piece, resources, 4, "Pict", "picture numbers");
  } else if (is_id(piece->type, "Plte")) {
    // For example, 6 bytes is two colours and passes, 1 byte holding 16 passes, and 4 bytes is
    // reported.
    bool depth = length == 1 && (data[0] == 16 || data[0] == 32);
    bool colours = length >= 3 && length <= 3 * 256 && length % 3 == 0;
    if (!depth && !colours) {
      problem(report, piece->offset, "Plte chunk is %llu %s: a palette is 1 byte holding 16 or 32, or 3 to 768 "
                                     "bytes of colours in threes",
              wide(length), plural(length, "byte", "bytes"));
    }
  } else if (is_id(piece->type, "RelN") && length != 2) {
    problem(report, piece->offset, "RelN chunk is %llu %s, not 2 (a release number)", wide(length),
            plural(length, "byte", "bytes"));
  } else if (is_id(piece->type, "IFhd")) {
    check_release(report, data, piece, resources);
  } else if (is_id(piece->type, "AUTH") || is_id(piece->type, "(c) ") || is_id(piece->type, "ANNO")) {
    const char* text = is_id(piece->type, "AUTH") ? "AUTH" : is_id(piece->type, "ANNO") ? "ANNO" : "(c)";
    for (uint64_t k = 0; k < length; ++k) {
      if (data[k] >= 0x20 && data[k] <= 0x7E) continue;
      problem(report, piece->offset + kChunkHeaderSize + k,
              "%s chunk holds byte 0x%02X, outside printable ASCII, which readers may show as garbage", text,
              data[k]);
      break;
    }
  } else if (is_id(piece->type, "SNam") && length % 2 != 0) {
    problem(report, piece->offset, "SNam chunk is %llu %s, an odd length for UTF-16 text", wide(length),
            plural(length, "byte", "bytes"));
  } else if (is_id(piece->type, "IFmd")) {
    uint64_t bad = ifmd_text_error(data, length);
    if (bad < length) {
      // The hint matches a UTF-16 byte order mark in either order, or a leading '<' paired with a
      // NUL in either order.
      bool utf16 = length >= 2 && ((data[0] == 0xFE && data[1] == 0xFF) || (data[0] == 0xFF && data[1] == 0xFE) ||
                                   (data[0] == 0 && data[1] == '<') || (data[0] == '<' && data[1] == 0));
      problem(report, piece->offset, "IFmd chunk is not UTF-8 text: byte 0x%02X at 0x%06llX%s", data[bad],
              wide(piece->offset + kChunkHeaderSize + bad), utf16 ? ", and it starts as UTF-16 does" : "");
      // The XML check is skipped, since the text is not UTF-8.
      return;
    }
    bool checked = false;
    // ifmd_problem leaves checked false when it could not parse the XML, which is then given as a
    // note rather than a problem.
    const char* why = ifmd_problem(data, static_cast<size_t>(length), &checked);
    if (why != nullptr) problem(report, piece->offset, "IFmd chunk %s", why);
    if (!checked) {
      note(report, piece->offset, "IFmd chunk not checked: this blorbinfo was built without the expat XML library");
    }
  }
}

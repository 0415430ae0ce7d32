/*
 * Holds what the parts of blorbinfo share: heap growth that ends the run when memory runs out,
 * escaping that keeps each output line a single line, and telling problems and notes. Problems and
 * notes are either printed at once or kept as findings for the JSON listing, and Report counts
 * them either way. walk_chunks must run first, because chunk_position, find_index and
 * is_resource_start all search its ascending offsets.
 */
#include "info/layout.h"

#include <cstdarg>
#include <cstdlib>

#include "common/escape.h"
#include "platform/platform.h"

[[noreturn]] static void memory_exceeded() {
  fprintf(stderr, "blorbinfo: Error: Memory exceeded!\n");
  exit(2);
}

void* grow(void* block, size_t count, size_t each) {
  // The multiplication is checked before it is done, so a huge count stops the run instead of
  // wrapping into a small block.
  if (count > SIZE_MAX / each) memory_exceeded();
  // A size of zero asks realloc for one byte, so an empty request never returns null and is never
  // taken for a failure.
  void* grown = realloc(block, count * each == 0 ? 1 : count * each);
  if (grown == nullptr) memory_exceeded();
  return grown;
}

// The file decides what these bytes are, and a line feed or an escape
// sequence among them must not break the listing.
static size_t escape(unsigned char c, char* shown) { return EscapeByte(c, kEscapeAllButAscii, shown); }

const char* quoted(const unsigned char* id, char* buffer) { return quote_bytes(id, kIdSize, buffer); }

// The buffer must hold 2 + 4 × length + 1 bytes, since each byte can take four characters as \xHH.
// Four 0xFF bytes, for example, need 2 + 16 + 1 = 19 bytes, which is kQuotedIdSize.
const char* quote_bytes(const unsigned char* text, size_t length, char* buffer) {
  size_t at = 0;
  buffer[at++] = '"';
  for (size_t i = 0; i < length; ++i) at += escape(text[i], buffer + at);
  buffer[at++] = '"';
  buffer[at] = '\0';
  return buffer;
}

void print_escaped(FILE* out, const unsigned char* text, size_t length) {
  char shown[kMaxShownByte];
  // escape fills shown and returns how many characters it used, and fwrite writes just that many.
  for (size_t i = 0; i < length; ++i) fwrite(shown, 1, escape(text[i], shown), out);
}

void print_file_name(FILE* out, const char* name) {
  char shown[kMaxShownByte];
  for (const char* c = name; *c != '\0'; ++c) {
    // Separators are passed through unescaped, so a path reads as it was typed.
    if (IsPathSeparator(*c)) {
      fputc(*c, out);
    } else {
      fwrite(shown, 1, escape(static_cast<unsigned char>(*c), shown), out);
    }
  }
}

void print_text(FILE* out, const unsigned char* text, size_t length) {
  fputc('"', out);
  print_escaped(out, text, length);
  fputc('"', out);
}

void begin_line(FILE* out, const char* name) {
  print_file_name(out, name);
  fputs(": ", out);
}

void print_line(FILE* out, const char* name, const char* label, uint64_t offset, const char* format,
                va_list arguments) {
  begin_line(out, name);
  // The offset is padded to at least six uppercase hex digits; larger offsets simply print more
  // digits.
  fprintf(out, "%s at 0x%06llX: ", label, wide(offset));
  vfprintf(out, format, arguments);
  fputc('\n', out);
}

// Measures the text with a first vsnprintf into nothing, then formats it into a block of exactly
// that size. va_copy is needed because the first pass consumes the argument list. A negative
// length, meaning the format failed, is kept as an empty text.
__attribute__((format(printf, 4, 0))) static void keep_finding(Report* report, bool isNote, uint64_t offset, const char* format, va_list arguments) {
  va_list again;
  va_copy(again, arguments);
  int length = vsnprintf(nullptr, 0, format, arguments);
  char* text = static_cast<char*>(grow(nullptr, length < 0 ? 1 : static_cast<size_t>(length) + 1, 1));
  if (length < 0) {
    text[0] = '\0';
  } else {
    vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
  }
  va_end(again);
  if (report->findingCount == report->findingCapacity) {
    // Capacity grows from 0 to 16, 48, 112 and so on, so appending a finding takes constant time
    // on average.
    report->findingCapacity = 2 * report->findingCapacity + 16;
    report->findings = static_cast<Finding*>(grow(report->findings, report->findingCapacity, sizeof(Finding)));
  }
  report->findings[report->findingCount++] = {offset, text, isNote};
}

void free_findings(Report* report) {
  for (size_t k = 0; k < report->findingCount; ++k) free(report->findings[k].text);
  free(report->findings);
  // Resetting the fields leaves the report empty, so a later free_findings frees nothing twice.
  report->findings = nullptr;
  report->findingCount = 0;
  report->findingCapacity = 0;
}

void problem(Report* report, uint64_t offset, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (report->keep) {
    keep_finding(report, false, offset, format, arguments);
  } else {
    print_line(report->out, report->name, "Problem", offset, format, arguments);
  }
  va_end(arguments);
  // Counted whether the problem was printed or kept; ListBlorb's total and the exit status rest on
  // this counter.
  ++report->problems;
}

void note(Report* report, uint64_t offset, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (report->keep) {
    keep_finding(report, true, offset, format, arguments);
  } else {
    print_line(report->out, report->name, "Note", offset, format, arguments);
  }
  va_end(arguments);
  ++report->notes;
}

// Checks no bounds: the end is computed in 64 bits and may lie past the file. Example: a chunk at
// offset 100 with length 73 ends at 100 + kChunkHeaderSize + 73.
Piece piece_at(const unsigned char* bytes, uint64_t offset) {
  Piece piece;
  piece.offset = offset;
  piece.type = bytes + offset;
  piece.length = long_at(bytes + offset + kIdSize);
  piece.end = offset + kChunkHeaderSize + piece.length;
  return piece;
}

Walk walk_chunks(const unsigned char* bytes, size_t size) {
  Walk walk = {nullptr, 0, 0, 0};
  uint64_t offset = kContainerHeaderSize;
  // Stops when fewer bytes than a chunk header remain, so piece_at only ever reads whole headers.
  // Offsets rise by at least a header each time, which keeps them ascending.
  while (offset + kChunkHeaderSize <= size) {
    if (walk.count == walk.capacity) {
      walk.capacity = 2 * walk.capacity + 16;
      walk.offsets = static_cast<uint64_t*>(grow(walk.offsets, walk.capacity, sizeof(uint64_t)));
    }
    walk.offsets[walk.count++] = offset;
    Piece piece = piece_at(bytes, offset);
    // Chunks start at even offsets: an odd length is followed by a pad byte.
    offset = piece.end + (piece.length & 1);
  }
  // Since the lengths come from the file, the end can lie well beyond size.
  walk.end = offset;
  return walk;
}

// A lower-bound binary search, which works because the walk's offsets ascend. With offsets {12,
// 40, 94}, offset 40 gives 1 and offset 50 gives 2.
size_t chunk_position(const Walk* walk, uint64_t offset) {
  size_t low = 0;
  size_t high = walk->count;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (walk->offsets[middle] < offset) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

static bool is_chunk_start(const Walk* walk, uint64_t offset) {
  size_t position = chunk_position(walk, offset);
  return position < walk->count && walk->offsets[position] == offset;
}

Index find_index(const unsigned char* bytes, size_t size, const Walk* walk) {
  Index index = {false, 0, 0, false, 0, 0};
  // The loop stops at the first RIdx chunk, so any later index chunk is ignored here.
  for (size_t i = 0; i < walk->count && !index.found; ++i) {
    if (!is_id(bytes + walk->offsets[i], "RIdx")) continue;
    Piece piece = piece_at(bytes, walk->offsets[i]);
    index.found = true;
    index.offset = piece.offset;
    index.length = piece.length;
    uint64_t data = piece.offset + kChunkHeaderSize;
    // The count needs both a chunk length of at least 4 and all four of its bytes inside the file;
    // otherwise hasCount stays false and entries stays 0.
    if (piece.length >= 4 && data + 4 <= size) {
      index.hasCount = true;
      index.count = long_at(bytes + data);
      // The room is the chunk's length when its data lies whole in the file, else only the bytes
      // the file holds. Either way it is at least 4, so held - 4 cannot wrap.
      uint64_t held = piece.end <= size ? piece.length : size - data;
      uint64_t room = (held - 4) / kIndexEntryBytes;
      // The entries are the smaller of the claimed count and the whole entries that fit. Example:
      // a length of 4 + 2 × kIndexEntryBytes with a count of 5 gives 2 entries.
      index.entries = index.count < room ? index.count : room;
    }
  }
  return index;
}

bool is_resource_start(const Walk* walk, const Index* index, uint64_t start) {
  // The index's own offset is excluded, so an entry pointing back at the index is never taken for
  // a resource.
  return start != index->offset && is_chunk_start(walk, start);
}

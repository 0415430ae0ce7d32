#include "info/info.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "info/layout.h"
#include "info/source.h"
#include "info/unpack.h"

size_t ListBlorb(FILE* out, const char* name, const unsigned char* bytes, size_t size, ListStyle style) {
  Report report = {out, name, 0, 0, style.json, nullptr, 0, 0};
  bool text = !style.json;
  char formType[kQuotedIdSize];
  const unsigned char* form = nullptr;
  bool walked = false;
  Walk walk = {nullptr, 0, 0, 0};
  Index index = {false, 0, 0, false, 0, 0};
  Resources resources;
  memset(&resources, 0, sizeof resources);
  Identity identity;
  memset(&identity, 0, sizeof identity);
  bool blorb = false;
  if (text) begin_line(out, name);
  if (!is_iff(bytes, size)) {
    // Walking chunks through a story or a picture would only list nonsense.
    if (text) fprintf(out, "%llu %s, no form type\n", wide(size), plural(size, "byte", "bytes"));
    check_not_iff(&report, bytes, size);
  } else if (size < kContainerHeaderSize) {
    if (text) fprintf(out, "%llu %s, no form type\n", wide(size), plural(size, "byte", "bytes"));
    problem(&report, 0, "File is %llu %s, too short for the container header (\"FORM\", length, \"IFRS\")",
            wide(size), plural(size, "byte", "bytes"));
  } else {
    form = bytes + 8;
    if (text) fprintf(out, "%llu bytes, form type %s\n", wide(size), quoted(form, formType));
    walk = walk_chunks(bytes, size);
    walked = true;
    index = find_index(bytes, size, &walk);
    resources = find_resources(bytes, size, &walk, &index);
    blorb = is_id(form, "IFRS");
    if (blorb) find_identity(bytes, size, &walk, &resources, &identity);
    if (text) {
      if (index.found) list_entries(out, name, bytes, &walk, &index, &resources);
      list_chunks(out, name, bytes, size, &walk);
      if (blorb) list_identity(out, name, &identity);
    }
    // Problems in the order a reader meets them when the file is sound: the
    // header, the index and its entries, then the chunks. The chunks of an
    // IFF file of another form type are listed but not held to Blorb's rules.
    const Entry* story = find_entry(&resources, reinterpret_cast<const unsigned char*>("Exec"), 0);
    check_container(&report, bytes, size, story != nullptr && story->chunk != nullptr && is_id(story->chunk, "ADRI"));
    if (blorb) {
      check_index(&report, bytes, &walk, &index);
      check_chunks(&report, bytes, size, &walk, &index, &resources);
      check_identity(&report, &identity);
    }
  }
  // --strict holds a release to everything a note tells too.
  size_t counted = report.problems + (style.strict ? report.notes : 0);
  if (text) {
    begin_line(out, name);
    if (counted == 0) {
      fprintf(out, "no problems\n");
    } else {
      fprintf(out, "%llu %s\n", wide(counted), plural(counted, "problem", "problems"));
    }
  } else {
    char shownSize[24];
    snprintf(shownSize, sizeof shownSize, "%llu", wide(size));
    print_json_listing(out, name, shownSize, form, blorb ? &identity : nullptr, bytes, size,
                       walked ? &walk : nullptr, walked ? &index : nullptr, &resources, &report);
  }
  free_findings(&report);
  free_identity(&identity);
  free_resources(&resources);
  free(walk.offsets);
  return counted;
}

// A file too large to read holds one problem, told in either style.
static size_t list_too_large(FILE* out, const char* name, ListStyle style) {
  Report report = {out, name, 0, 0, style.json, nullptr, 0, 0};
  if (!style.json) {
    begin_line(out, name);
    fprintf(out, "more than %llu bytes\n", wide(kMaxBlorbFileSize));
  }
  problem(&report, kMaxBlorbFileSize, "File goes on past %llu bytes, beyond what readers can reach",
          wide(kMaxBlorbFileSize));
  if (style.json) {
    print_json_listing(out, name, "null", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &report);
  } else {
    begin_line(out, name);
    fprintf(out, "1 problem\n");
  }
  free_findings(&report);
  return 1;
}

static const char kUsage[] =
    "Usage: blorbinfo [--json] [--strict] FILE...\n"
    "       blorbinfo --unpack DIR FILE\n";

// In the form of the packager's banner, whose release it shares.
static const char kVersion[] =
    "blorbinfo version 1.0 (Apr 20 2009), a Blorb file lister and checker\n"
    "Package version " BLORBPACK_VERSION " (" BLORBPACK_DATE ")\n";

static const char kHelp[] =
    "Usage: blorbinfo [--json] [--strict] FILE...\n"
    "       blorbinfo --unpack DIR FILE\n"
    "Lists what each Blorb FILE holds and checks it against what interpreters accept;\n"
    "with --unpack, takes FILE apart into DIR for blorbpack to pack again.\n"
    "\n"
    "Every line starts with the file's name, escaped as texts are, and \": \":\n"
    "  game.zblorb: 1600 bytes, form type \"IFRS\"\n"
    "  game.zblorb: index entry at 0x000018: \"Pict\" 1, start 0x000054: \"PNG \", 73 bytes\n"
    "  game.zblorb: chunk at 0x000054: \"PNG \", 73 bytes, 2 x 2 pixels\n"
    "  game.zblorb: chunk at 0x00023A: \"ZCOD\", 900 bytes, story: Z-code version 5, release 1, serial \"261208\"\n"
    "  game.zblorb: IFID \"ZCODE-1-261208-0D18\"\n"
    "  game.zblorb: story: format \"zcode\", IFID \"ZCODE-1-261208-0D18\" from its header\n"
    "  game.zblorb: no problems\n"
    "  old.blorb: Problem at 0x000024: Index entry \"Snd \" 3: chunk type \"AIFF\" is not a sound type: ...\n"
    "  old.blorb: Note at 0x000030: Index entry \"Pict\" 2: chunk type \"GIF \" is read only by some ...\n"
    "  old.blorb: 1 problem\n"
    "The listing shows the index entries with their RDes descriptions, then every chunk\n"
    "with what it holds: picture sizes, the story's kind and version, form types, texts,\n"
    "numbers, and the title, author and IFID of the IFmd record. Texts are quoted, with\n"
    "\\\", \\\\ and \\xHH for quotes, backslashes and bytes outside printable ASCII.\n"    "Then the game's identity: the file's IFIDs (its IFmd record's, else its story's),\n"
    "the story's format and own IFID (embedded as UUID://...//, else made from its\n"
    "header), and the cover picture that Fspc names.\n"
    "\n"
    "Checks: the container (FORM, its length, IFRS); the index (first, alone, sized by\n"
    "its count, entries in chunk order at real chunks, no pair twice, one Exec, numbered\n"
    "0); every chunk inside the file and padded; each resource's type against its usage,\n"
    "and its data (signatures, picture sizes, Rect, Z-code version); Fspc, RDes, Reso,\n"
    "Loop, APal, Plte, RelN, IFhd, AUTH, (c), ANNO, SNam and IFmd by their own rules,\n"
    "each at most once. GIF, WAV, MIDI and MP3 resources get a Note line, which is no\n"
    "problem: only some interpreters read them. The rules of archives and databases\n"
    "give notes too: the IFmd record (identification, title, author, <cover>), IFIDs,\n"
    "the story's format and embedded IFID, and the cover art (PNG or JPEG, 120 to 1200\n"
    "pixels a side, within 1:2, opaque). --strict counts notes as problems; --json\n"
    "prints one JSON object a line per file instead, with the same status.\n"
    "\n"
    "Unpacking creates DIR (or takes an empty one) and writes into it NAME.blc, NAME\n"
    "being FILE's name without its extension, and one file per chunk that needs one:\n"
    "  blorbinfo --unpack game game.zblorb\n"
    "  game.zblorb: unpacked into \"game\": \"game.blc\" and 6 files; blorbpack re-packs them byte for byte\n"
    "  cd game && blorbpack game        (writes game/game.blorb, the same bytes)\n"
    "What blorbpack cannot reproduce is told one reason a line, and the status is 1:\n"
    "  old.blorb: Cannot re-pack at 0x000024: Index entry \"Pict\" 2 names the chunk at ...\n"
    "\n"
    "Exit status: 0 every file passes (unpacking: re-packs byte for byte), 1 a problem\n"
    "was found (unpacking: a reason), 2 a file could not be read or written, no file\n"
    "was named, DIR was not empty, standard output was lost or memory ran out.\n"
    "blorbinfo --help and blorbinfo --version print this text and the version.\n"
    "See blorbinfo(1).\n";

// Room for a line that stays whole on standard output: see BlorbinfoMain.
constexpr size_t kLineRoom = 64 * 1024;

int BlorbinfoMain(int argc, char** argv) {
  bool help = argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "--version") == 0);
  // A file cut short while it is read ends the run in the guard, where
  // nothing more can be written: what was written by then must be whole
  // lines, so standard output passes on each line once it is complete, not
  // blocks that end in the middle of one.
  if (!help) setvbuf(stdout, nullptr, _IOLBF, kLineRoom);
  if (argc >= 2 && strcmp(argv[1], "--unpack") == 0) return UnpackMain(argc, argv);
  int status = 0;
  if (help) {
    fputs(strcmp(argv[1], "--help") == 0 ? kHelp : kVersion, stdout);
    argc = 1;  // no file to list
  } else if (argc < 2) {
    fputs(kUsage, stderr);
    fputs("Try 'blorbinfo --help' for the checks, the listing and unpacking.\n", stderr);
    status = 2;
  }
  // Options come before the files; a file named like one is written ./--json.
  ListStyle style = {false, false};
  int first = 1;
  for (; first < argc && !help; ++first) {
    if (strcmp(argv[first], "--json") == 0) {
      style.json = true;
    } else if (strcmp(argv[first], "--strict") == 0) {
      style.strict = true;
    } else {
      break;
    }
  }
  if (first == argc && first > 1 && !help) {
    fputs(kUsage, stderr);
    fputs("Try 'blorbinfo --help' for the checks, the listing and unpacking.\n", stderr);
    status = 2;
  }
  for (int i = first; i < argc; ++i) {
    const char* name = argv[i];
    BlorbSource source;
    size_t problems = 0;
    if (!OpenBlorb(name, &source)) {
      status = 2;
    } else if (source.tooLarge) {
      problems = list_too_large(stdout, name, style);
    } else {
      problems = ListBlorb(stdout, name, source.bytes, source.size, style);
    }
    CloseBlorb(&source);
    // An unreadable file's status 2 outranks any number of problems.
    if (problems > 0 && status == 0) status = 1;
  }
  // The listing is the whole point of a run: losing it is no success.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "blorbinfo: Error: Can't write standard output.\n");
    status = 2;
  }
  return status;
}

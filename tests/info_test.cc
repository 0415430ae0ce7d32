/*
 * Tests the Blorb file lister (ListBlorb) and its JSON string printer by building Blorb files byte
 * by byte and comparing what they print. Long turns a number into four big-endian bytes, Chunk
 * wraps data in a padded chunk, and Blorb puts chunks behind a FORM/IFRS header and an RIdx index
 * whose entries hold each chunk's offset. Listing runs ListBlorb on an exact-size heap copy and
 * returns what it wrote to a scratch stream. LastLine, LinesStartingWith and Findings then cut
 * that text down to the lines a test compares. The cases cover every cut of files that pass, each
 * chunk rule at its edges, large contents read whole, and JSON escaping.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "info/info.h"
#include "info/layout.h"
#include "tests/test_support.h"

using namespace std::string_literals;

namespace {

// What ListBlorb prints for bytes, and in *problems the count it returns. It
// reads a copy of exactly their size, so that the sanitizers catch a read
// past the end.
std::string Listing(const std::string& bytes, size_t* problems) {
  // The listing goes to a scratch stream rather than stdout, so that it can be read back as one
  // string once ListBlorb is done.
  FILE* out = ScratchStream();
  // Asking for at least one byte gives memcpy and ListBlorb a real block even for empty input,
  // while the length passed on stays 0.
  unsigned char* copy = static_cast<unsigned char*>(malloc(bytes.empty() ? 1 : bytes.size()));
  memcpy(copy, bytes.data(), bytes.size());
  *problems = ListBlorb(out, "f", copy, bytes.size());
  // The copy is freed as soon as ListBlorb returns; the listing is then read from the stream
  // alone.
  free(copy);
  std::string listing = ContentsOf(out);
  fclose(out);
  return listing;
}

// Counts the lines of text that begin with prefix; a line counts even when it has no final line
// feed.
size_t LinesStartingWith(const std::string& text, const std::string& prefix) {
  size_t count = 0;
  // Each pass moves at just past the next line feed; when text ends with a line feed, at reaches
  // text.size() and the loop ends.
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.compare(at, prefix.size(), prefix) == 0) ++count;
    // With no further line feed, find gives npos and npos + 1 wraps to 0, which would restart the
    // scan; stopping here ends on a last line that has no line feed. For "a\nb", at goes 0, then
    // 2, then stops.
    if (text.find('\n', at) == std::string::npos) break;
  }
  return count;
}

// Takes text that ends in a line feed and returns its last line without that line feed.
std::string LastLine(const std::string& text) {
  size_t end = text.size() - 1;  // the final line feed
  // Searching back from the byte before the final line feed finds the line feed that ends the line
  // before. For "x\nf: no problems\n" (17 bytes), end is 16, start is 1 and the result is the 14
  // bytes "f: no problems".
  size_t start = text.rfind('\n', end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

}  // namespace

// A file that passes must give 0 problems and "f: no problems"; each shorter prefix of it must
// give at least one problem, one "Problem at" line per problem counted, and a summary line that
// agrees with the count.
TEST(ListBlorb, EveryCutOfAPassingFileHasProblemsAndCountsThem) {
  // The first file is the smallest that passes: its FORM length of 16 covers "IFRS", the 8-byte
  // RIdx header and an entry count of 0.
  const std::string files[] = {
      "FORM" "\0\0\0\x10" "IFRS" "RIdx" "\0\0\0\x04" "\0\0\0\0"s,
      // Every optional chunk, at the edges of its rules, and a picture with a note.
      "FORM\x00\x00\x02\xAEIFRS"  // 694 - 8
      "RIdx\x00\x00\x00@\x00\x00\x00\x05"  // 4 + 12 * 5
      "Pict\x00\x00\x00\x01\x00\x00\x00T"
      "Pict\x00\x00\x00\x02\x00\x00\x00t"
      "Pict\x00\x00\x00\x03\x00\x00\x00\x84"
      "Snd \x00\x00\x00\x07\x00\x00\x00\x92"
      "Exec\x00\x00\x00\x00\x00\x00\x00\x9E"
      "PNG \x00\x00\x00\x18\x89PNG\x0D\x0A\x1A\x0A\x00\x00\x00\x0DIHDR\x00\x00\x02\x80\x00\x00\x01\xE0"  // 0x54
      "Rect\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\xC8"  // 0x74
      "GIF \x00\x00\x00\x06GIF89a"  // 0x84
      "FORM\x00\x00\x00\x04" "AIFF"  // 0x92
      "ZCOD\x00\x00\x00 \x05\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00" "260102\x00\x00\x00\x00\xAB\xCD\x00\x00"  // 0x9E
      "IFhd\x00\x00\x00\x0D\x00\x07" "260102\xAB\xCD\x00\x00\x00\x00"  // 0xC6
      "Fspc\x00\x00\x00\x04\x00\x00\x00\x01"  // 0xDC
      "RDes\x00\x00\x00" "0\x00\x00\x00\x02Pict\x00\x00\x00\x01\x00\x00\x00\x0D" "Caf\xC3\xA9 \x22" "a\x5C" "b\x22\x0A\x7FSnd \x00\x00\x00\x07\x00\x00\x00\x07" "Foghorn"  // 0xE8
      "IFmd\x00\x00\x01\x04<\x3Fxml version=\x22" "1.0\x22 encoding=\x22UTF-8\x22\x3F>\x0A<ifindex version=\x22" "1.0\x22><story><identification><ifid>4E5B2A3C-0000-4000-8000-0123456789AB</ifid></identification><bibliographic><title>Fog &amp; Light</title><author>A. N. Author</author></bibliographic></story></ifindex>\x0A"  // 0x120
      "Reso\x00\x00\x00" "4\x00\x00\x02X\x00\x00\x01\x90\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\xB0\x00\x00\x03 \x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x01"  // 0x22C
      "APal\x00\x00\x00\x00"  // 0x268
      "Loop\x00\x00\x00\x08\x00\x00\x00\x07\x00\x00\x00\x00"  // 0x270
      "Plte\x00\x00\x00\x01\x10\x00"  // 0x280
      "SNam\x00\x00\x00\x06\x00" "F\x00o\x00g"  // 0x28A
      "RelN\x00\x00\x00\x02\x00\x07"  // 0x298
      "AUTH\x00\x00\x00\x0C" "A. N. Author"s,  // 0x2A2
  };
  for (const std::string& file : files) {
    // Set to nonzero so that the check for zero just below can pass only on the value ListBlorb
    // stores.
    size_t problems = 1;
    std::string listing = Listing(file, &problems);
    EXPECT_EQ(problems, 0u) << listing;
    EXPECT_EQ(LastLine(listing), "f: no problems");
    // Lengths run from 0 to one byte short of the whole, so every proper prefix is tried, the
    // empty one included; the second file alone gives 694 listings.
    for (size_t length = 0; length < file.size(); ++length) {
      SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(file.size()) + " bytes");
      listing = Listing(file.substr(0, length), &problems);
      EXPECT_GT(problems, 0u);
      // Only problems are counted: notes start with "f: Note at" and do not match this prefix.
      EXPECT_EQ(LinesStartingWith(listing, "f: Problem at 0x"), problems);
      // The summary is singular for one, as in "f: 1 problem", and plural otherwise, as in "f: 3
      // problems".
      EXPECT_EQ(LastLine(listing), "f: " + std::to_string(problems) + (problems == 1 ? " problem" : " problems"));
    }
  }
}

namespace {

// Big-endian, most significant byte first: Long(0x1C) is "\0\0\0\x1C". Each cast to char keeps the
// low 8 bits of its shifted value.
std::string Long(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// The length field counts the data alone; a data block of odd length gets one zero pad byte after
// it, so Chunk("ANNO", "a") is 4 + 4 + 1 + 1 = 10 bytes and the next chunk starts on an even
// offset.
std::string Chunk(const std::string& type, const std::string& data) {
  return type + Long(static_cast<uint32_t>(data.size())) + data + (data.size() % 2 != 0 ? "\0"s : "");
}

// One RIdx entry: usage is copied into the index as written, so it must be four bytes ("Snd "
// keeps its space), and chunk picks a member of the chunks vector that Blorb is given.
struct Indexed {
  const char* usage;
  uint32_t number;
  size_t chunk;  // place among the chunks
};

// A Blorb file whose index points each entry at one of chunks, in order.
std::string Blorb(const std::vector<Indexed>& entries, const std::vector<std::string>& chunks) {
  // The first chunk starts after the FORM header and "IFRS" (12 bytes), the RIdx header (8), the
  // entry count (4) and 12 bytes per entry: with one entry that is 0x24, with two 0x30.
  size_t at = 12 + 8 + 4 + 12 * entries.size();
  std::vector<size_t> starts;
  std::string body;
  for (const std::string& chunk : chunks) {
    // Chunk has already padded each chunk, so adding sizes gives each chunk's absolute offset in
    // the file.
    starts.push_back(at + body.size());
    body += chunk;
  }
  std::string index = Long(static_cast<uint32_t>(entries.size()));
  for (const Indexed& entry : entries) {
    // entry.chunk must be less than the number of chunks given; starts is indexed without a check.
    index += entry.usage + Long(entry.number) + Long(static_cast<uint32_t>(starts[entry.chunk]));
  }
  // The RIdx data is 4 + 12 bytes per entry, always even, so Chunk adds no pad there.
  std::string rest = "IFRS" + Chunk("RIdx", index) + body;
  // The FORM length counts everything after the 8-byte FORM header, from "IFRS" to the end.
  return "FORM" + Long(static_cast<uint32_t>(rest.size())) + rest;
}

// The problem and note lines of a listing, without the file's name.
std::string Findings(const std::string& listing) {
  // Listing lines each end in a line feed, so at reaches listing.size() after the last one and the
  // loop ends.
  std::string found;
  for (size_t at = 0; at < listing.size(); at = listing.find('\n', at) + 1) {
    std::string line = listing.substr(at, listing.find('\n', at) - at);
    // Keeps the lines that begin "f: Problem at " (14 bytes) or "f: Note at " (11 bytes) and drops
    // the 3 bytes of "f: ", so the expected text can be written without the file's name.
    if (line.compare(0, 14, "f: Problem at ") == 0 || line.compare(0, 11, "f: Note at ") == 0) {
      found += line.substr(3) + "\n";
    }
  }
  return found;
}

// A PNG signature and an IHDR header holding width 2 and height 1, 24 bytes, with nothing after
// them; cut to 23 bytes, its height field is no longer whole.
const std::string kPng = "\x89PNG\r\n\x1A\n" "\0\0\0\x0D" "IHDR" "\0\0\0\x02" "\0\0\0\x01"s;
// A 30-byte Z-code story header: version 5 and release 7 in its first four bytes, the serial
// "260102" at byte 18 and the checksum 0xABCD at byte 28, the values that kHeader repeats.
const std::string kStory = "\x05\0\0\x07"s + std::string(14, '\0') + "260102" + std::string(4, '\0') + "\xAB\xCD"s;
// 13 bytes in the order the IFhd error names them: release 7 (2 bytes), serial (6), checksum (2)
// and an initial PC of three zero bytes.
const std::string kHeader = "\0\x07" "260102" "\xAB\xCD" "\0\0\0"s;

// A ratio is two longs, the numerator first; 0/0 stands for no limit in the Reso cases.
std::string Ratio(uint32_t numerator, uint32_t denominator) { return Long(numerator) + Long(denominator); }

// A 24-byte Reso header of standard, minimum and maximum window sizes (the standard height fixed
// at 10 and the other heights at 0), then entries of 28 bytes each: a picture number and three
// ratios.
std::string Reso(uint32_t px, uint32_t minx, uint32_t maxx, const std::string& entries) {
  return Chunk("Reso", Long(px) + Long(10) + Long(minx) + Long(0) + Long(maxx) + Long(0) + entries);
}

// An IFmd chunk holding text exactly as given, so that malformed records and other encodings can
// be tested too.
std::string Xml(const std::string& text) { return Chunk("IFmd", text); }

// A PNG file of a header and the chunks after it; no reader here checks CRCs.
std::string PngChunk(const std::string& type, const std::string& data) {
  // A PNG chunk is laid out as length, type, data and a 4-byte CRC; the CRC slot holds "CRC!".
  return Long(static_cast<uint32_t>(data.size())) + type + data + "CRC!";
}

// IHDR data is 13 bytes: width, height, a bit depth of 8, the colour type, then zero compression,
// filter and interlace bytes. Colour type 6 carries alpha, 3 uses a palette and 2 is truecolour
// without alpha.
std::string Png(uint32_t width, uint32_t height, char colourType, const std::string& after = "") {
  return "\x89PNG\r\n\x1A\n" + PngChunk("IHDR", Long(width) + Long(height) + "\x08" + colourType + "\0\0\0"s) +
         after;
}

// A file whose picture 1 (at 0x24) is its cover.
std::string Cover(const std::string& type, const std::string& picture) {
  // With one index entry, the picture's chunk lands at 0x24 and the Fspc chunk naming picture 1
  // comes right after it.
  return Blorb({{"Pict", 1, 0}}, {Chunk(type, picture), Chunk("Fspc", Long(1))});
}

// A Z-code story with an IFID embedded in it (at 0x30), a cover picture of
// 120 x 130 (at 0x84), and a record (at 0xBA).
const std::string kUuid = "1974A053-7DB0-4103-93A1-767C1382C0B7";
std::string Release(const std::string& record) {
  return Blorb({{"Exec", 0, 0}, {"Pict", 1, 1}}, {Chunk("ZCOD", kStory + "UUID://" + kUuid + "//"),
                                                 Chunk("PNG ", Png(120, 130, 2)), Chunk("Fspc", Long(1)),
                                                 Xml(record)});
}

}  // namespace

// Each rule on resources and optional chunks, at its edge: the passing side
// draws nothing, the failing side exactly its problem at its offset. Every
// file holds a PNG picture 1 (at 0x24) and a sound 7 (at 0x44).
TEST(ListBlorb, ResourceAndOptionalChunkRulesAtTheirEdges) {
  // Two index entries put the PNG chunk at 0x30 (32 bytes) and the Ogg chunk at 0x50 (12 bytes),
  // so extra chunks start at 0x5C. The first RDes or Loop entry therefore sits at 0x68, after an
  // 8-byte chunk header and a 4-byte count.
  auto with = [](const std::vector<std::string>& extra) {
    std::vector<std::string> chunks = {Chunk("PNG ", kPng), Chunk("OGGV", "OggS")};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return Blorb({{"Pict", 1, 0}, {"Snd ", 7, 1}}, chunks);
  };
  // what names the case in failure traces; findings is every Problem and Note line in order, an
  // empty string when the file must draw none.
  struct Case {
    const char* what;
    std::string file;
    const char* findings;
  } cases[] = {
      {"defined types", Blorb({{"Pict", 1, 0}, {"Pict", 2, 1}, {"Snd ", 1, 2}, {"Data", 1, 3}, {"Exec", 0, 4}},
                              {Chunk("PNG ", kPng), Chunk("Rect", Long(0) + Long(0)), Chunk("MOD ", "m"),
                               Chunk("FORM", "FORM\0\0\0\x04" "DATA"s), Chunk("ADRI", "a")}), ""},
      {"undefined types", Blorb({{"Pict", 1, 0}, {"Snd ", 1, 1}, {"Data", 1, 2}, {"Exec", 0, 3}},
                                {Chunk("TEXT", "t"), Chunk("PNG ", kPng), Chunk("JPEG", "\xFF\xD8\xFF\xD9"),
                                 Chunk("TEXT", "t")}), 
       "Problem at 0x000018: Index entry \"Pict\" 1: chunk type \"TEXT\" is not a picture type (PNG, JPEG or Rect): interpreters will not show the picture\n"
       "Problem at 0x000024: Index entry \"Snd \" 1: chunk type \"PNG \" is not a sound type (FORM for AIFF, OGGV, MOD or SONG): interpreters will not play the sound\n"
       "Problem at 0x000030: Index entry \"Data\" 1: chunk type \"JPEG\" is not a data type (TEXT, BINA or FORM): games cannot tell how to read the resource\n"
       "Problem at 0x00003C: Index entry \"Exec\" 0: chunk type \"TEXT\" is not a story type (ZCOD, GLUL, TAD2, TAD3, HUGO, ALAN, ADRI, LEVE, AGT, MAGS, ADVS or EXEC): interpreters will not run the story\n"
       "Problem at 0x000072: JPEG chunk has no frame header before its image data: interpreters cannot size the picture\n"},
      {"read by some", Blorb({{"Pict", 1, 0}, {"Snd ", 1, 1}, {"Snd ", 2, 2}, {"Snd ", 3, 3}},
                             {Chunk("GIF ", "GIF89a"), Chunk("WAV ", "w"), Chunk("MIDI", "m"), Chunk("MP3 ", "3")}), 
       "Note at 0x000018: Index entry \"Pict\" 1: chunk type \"GIF \" is read only by some interpreters: most will not show the picture\n"
       "Note at 0x000024: Index entry \"Snd \" 1: chunk type \"WAV \" is read only by some interpreters: most will not play the sound\n"
       "Note at 0x000030: Index entry \"Snd \" 2: chunk type \"MIDI\" is read only by some interpreters: most will not play the sound\n"
       "Note at 0x00003C: Index entry \"Snd \" 3: chunk type \"MP3 \" is read only by some interpreters: most will not play the sound\n"},
      // ADRIFT 5 writes a wrong container length, which its readers ignore.
      {"ADRIFT length", [] {
         // One index entry and a 10-byte ADRI chunk make the file 46 bytes, so the FORM length
         // written is 38.
         std::string file = Blorb({{"Exec", 0, 0}}, {Chunk("ADRI", "a")});
         // Byte 7 is the low byte of the FORM length; adding 8 turns 38 into 46 with no carry into
         // byte 6, matching the note's numbers.
         file[7] = static_cast<char>(file[7] + 8);
         return file;
       }(),
       "Note at 0x000004: FORM length is 46, but the file size less 8 is 38: the ADRIFT 5 packager writes it so, "
       "and readers of ADRIFT files ignore it\n"},
      // The format lets entries share a chunk; one-pass readers do not.
      {"shared chunk", Blorb({{"Pict", 1, 0}, {"Pict", 2, 0}}, {Chunk("PNG ", kPng)}),
       "Problem at 0x000024: Index entry \"Pict\" 2 starts at 0x000030, the chunk of the entry before it: the format "
       "allows two entries to share a chunk, but interpreters that match entries to chunks in one pass refuse the "
       "file\n"},
      {"PNG without IHDR", Blorb({{"Pict", 1, 0}}, {Chunk("PNG ", kPng.substr(0, 23))}),
       "Problem at 0x000024: PNG chunk has no IHDR header after its signature: interpreters cannot size the picture\n"},
      {"JPEG frames", Blorb({{"Pict", 1, 0}, {"Pict", 2, 1}},
                            {Chunk("JPEG", "\xFF\xD8\xFF\xE0\0\x04xx\xFF\xFF\xC2\0\x07\x08\0\x03\0\x04"s),
                             Chunk("JPEG", "\xFF\xD8\xFF\xC4\0\x02\xFF\xDA\0\x07\x08\0\x03\0\x04"s)}),
       "Problem at 0x00004A: JPEG chunk has no frame header before its image data: interpreters cannot size the picture\n"},
      {"Rect of 7", Blorb({{"Pict", 1, 0}}, {Chunk("Rect", "\0\0\0\0\0\0\0"s)}),
       "Problem at 0x000024: Rect chunk is 7 bytes, not 8 (width and height)\n"},
      {"Fspc", with({Chunk("Fspc", Long(1))}),
       "Note at 0x000030: Cover picture 1 is 2 x 1 pixels: cover art is at least 120 on each side\n"},
      // Cover art that archives take and advise against.
      {"cover at its least", Cover("PNG ", Png(120, 240, 2)), ""},
      {"cover at its most", Cover("PNG ", Png(1200, 600, 3, PngChunk("IDAT", "x") + PngChunk("tRNS", "t"))), ""},
      {"cover too small", Cover("PNG ", Png(119, 238, 2)),
       "Note at 0x000024: Cover picture 1 is 119 x 238 pixels: cover art is at least 120 on each side\n"},
      {"cover too narrow", Cover("PNG ", Png(120, 241, 2)),
       "Note at 0x000024: Cover picture 1 is 120 x 241 pixels, further from square than 1:2, which cover art may "
       "not be\n"},
      {"cover too large, with alpha", Cover("PNG ", Png(1201, 1201, 6)),
       "Note at 0x000024: Cover picture 1 is 1201 x 1201 pixels: cover art should be no more than 1200 on a side "
       "(960 x 960 is ideal)\n"
       "Note at 0x000024: Cover picture 1 is a PNG with transparency, which cover art should not have: shown on "
       "another background it changes\n"},
      {"cover with tRNS", Cover("PNG ", Png(120, 120, 3, PngChunk("PLTE", "rgb") + PngChunk("tRNS", "t"))),
       "Note at 0x000024: Cover picture 1 is a PNG with transparency, which cover art should not have: shown on "
       "another background it changes\n"},
      {"cover GIF", Cover("GIF ", "GIF89a"),
       "Note at 0x000018: Index entry \"Pict\" 1: chunk type \"GIF \" is read only by some interpreters: most will "
       "not show the picture\n"
       "Note at 0x000024: Cover picture 1 is neither PNG nor JPEG, the only formats archives and databases take for "
       "cover art\n"},
      {"Fspc wrong", Blorb({{"Pict", 1, 0}}, {Chunk("Rect", Long(1) + Long(1)), Chunk("Fspc", Long(1)),
                                              Chunk("Fspc", Long(2)), Chunk("Fspc", "\0\0\0\0\x01"s)}),
       "Problem at 0x000034: Fspc chunk names picture 1, a Rect, which holds no picture to show\n"
       "Problem at 0x000040: Second \"Fspc\" chunk (the first is at 0x000034): the format allows one\n"
       "Problem at 0x000040: Fspc chunk names picture 2, which the index does not have\n"
       "Problem at 0x00004C: Second \"Fspc\" chunk (the first is at 0x000034): the format allows one\n"
       "Problem at 0x00004C: Fspc chunk is 5 bytes, not 4 (a picture number)\n"},
      {"RDes filled", with({Chunk("RDes", Long(2) + "Pict" + Long(1) + Long(4) + "\xF0\x9F\x98\x80" + "Snd " +
                                              Long(7) + Long(0))}),
       ""},
      {"RDes wrong", with({Chunk("RDes", Long(3) + "Pict" + Long(1) + Long(2) + "\xC0\x80" + "Pict" + Long(1) +
                                             Long(3) + "\xED\xA0\x80" + "Data" + Long(1) + Long(0) + "x")}), 
       "Problem at 0x000068: RDes entry \"Pict\" 1 is not UTF-8 text: byte 0xC0 at 0x000074\n"
       "Problem at 0x000076: RDes entry \"Pict\" 1 repeats the entry at 0x000068\n"
       "Problem at 0x000076: RDes entry \"Pict\" 1 is not UTF-8 text: byte 0xED at 0x000082\n"
       "Problem at 0x000085: RDes entry \"Data\" 1 describes a resource the index does not have\n"
       "Problem at 0x000091: RDes chunk holds 1 byte after its 3 entries\n"},
      {"RDes cut", with({Chunk("RDes", Long(2) + "Pict" + Long(1) + Long(1) + "a" + "Pict" + Long(2) + Long(1))}),
       "Problem at 0x000075: RDes entry 2 of 2 runs past the end of the chunk\n"},
      {"Reso at its edges", with({Reso(10, 10, 10, Long(1) + Ratio(1, 1) + Ratio(0, 0) + Ratio(0, 0))}), ""},
      {"Reso wrong", with({Reso(0, 0, 0, ""), Reso(10, 11, 0, Long(1) + Ratio(0, 0) + Ratio(0, 1) + Ratio(1, 0) +
                                                              Long(1) + Ratio(1, 1) + Ratio(0, 0) + Ratio(0, 0) +
                                                              Long(2) + Ratio(1, 1) + Ratio(0, 0) + Ratio(0, 0)),
                           Chunk("Reso", std::string(25, '\0'))}),
       "Problem at 0x000064: Reso standard window width is 0\n"
       "Problem at 0x00007C: Second \"Reso\" chunk (the first is at 0x00005C): the format allows one\n"
       "Problem at 0x000084: Reso window width: minimum 11 and maximum 0 do not bracket the standard 10\n"
       "Problem at 0x00009C: Reso entry for picture 1 has a standard ratio of 0/0, which may hold no zero\n"
       "Problem at 0x00009C: Reso entry for picture 1 has a minimum ratio of 0/1, with one half zero (only 0/0, no limit, may hold a zero)\n"
       "Problem at 0x00009C: Reso entry for picture 1 has a maximum ratio of 1/0, with one half zero (only 0/0, no limit, may hold a zero)\n"
       "Problem at 0x0000B8: Reso entry for picture 1 repeats the entry at 0x00009C\n"
       "Problem at 0x0000D4: Reso entry names picture 2, which the index does not have\n"
       "Problem at 0x0000F0: Second \"Reso\" chunk (the first is at 0x00005C): the format allows one\n"
       "Problem at 0x0000F0: Reso chunk is 25 bytes, not 24 + 28 x its entries\n"},
      {"lists", with({Chunk("Loop", Long(7) + Long(0)), Chunk("APal", "")}), ""},
      {"lists wrong", with({Chunk("Loop", Long(1) + Long(0)), Chunk("APal", Long(1) + Long(7)),
                            Chunk("Loop", std::string(12, '\0')), Chunk("APal", std::string(6, '\0'))}),
       "Problem at 0x000064: \"Loop\" entry names sound 1, which the index does not have\n"
       "Problem at 0x000078: \"APal\" entry names picture 7, which the index does not have\n"
       "Problem at 0x00007C: Second \"Loop\" chunk (the first is at 0x00005C): the format allows one\n"
       "Problem at 0x00007C: \"Loop\" chunk is 12 bytes, not a multiple of 8 (sound number, repeat count)\n"
       "Problem at 0x000090: Second \"APal\" chunk (the first is at 0x00006C): the format allows one\n"
       "Problem at 0x000090: \"APal\" chunk is 6 bytes, not a multiple of 4 (picture numbers)\n"},
      {"Plte of 1", with({Chunk("Plte", "\x20")}), ""},
      {"Plte of 768", with({Chunk("Plte", std::string(768, '\0'))}), ""},
      {"Plte wrong", with({Chunk("Plte", "\x11"), Chunk("Plte", "rg"), Chunk("Plte", std::string(771, '\0'))}),
       "Problem at 0x00005C: Plte chunk is 1 byte: a palette is 1 byte holding 16 or 32, or 3 to 768 bytes of colours in threes\n"
       "Problem at 0x000066: Second \"Plte\" chunk (the first is at 0x00005C): the format allows one\n"
       "Problem at 0x000066: Plte chunk is 2 bytes: a palette is 1 byte holding 16 or 32, or 3 to 768 bytes of colours in threes\n"
       "Problem at 0x000070: Second \"Plte\" chunk (the first is at 0x00005C): the format allows one\n"
       "Problem at 0x000070: Plte chunk is 771 bytes: a palette is 1 byte holding 16 or 32, or 3 to 768 bytes of colours in threes\n"},
      {"IFhd matching", Blorb({{"Exec", 0, 0}}, {Chunk("ZCOD", kStory), Chunk("IFhd", kHeader)}), ""},
      {"IFhd alone", Blorb({}, {Chunk("IFhd", kHeader)}), ""},
      {"IFhd wrong", Blorb({{"Exec", 0, 0}}, {Chunk("ZCOD", kStory), Chunk("IFhd", "\0\x07" "260103" "\xAB\xCD" "\0\0\0"s),
                                              Chunk("IFhd", kHeader.substr(0, 12))}), 
       "Problem at 0x00004A: IFhd chunk holds release 7, serial \"260103\", checksum 0xABCD, but the Z-code story has release 7, serial \"260102\", checksum 0xABCD: interpreters take it for another story's header\n"
       "Problem at 0x000060: Second \"IFhd\" chunk (the first is at 0x00004A): the format allows one\n"
       "Problem at 0x000060: IFhd chunk is 12 bytes, not 13 (release, serial, checksum, initial PC)\n"},
      {"texts", Blorb({}, {Chunk("AUTH", " ~"), Chunk("ANNO", "a"), Chunk("ANNO", "b"), Chunk("SNam", "\0a"s)}), ""},
      {"texts wrong", Blorb({}, {Chunk("AUTH", "a\x7F"), Chunk("(c) ", "\x1F"), Chunk("SNam", "\0a\0"s)}),
       "Problem at 0x000021: AUTH chunk holds byte 0x7F, outside printable ASCII, which readers may show as garbage\n"
       "Problem at 0x00002A: (c) chunk holds byte 0x1F, outside printable ASCII, which readers may show as garbage\n"
       "Problem at 0x00002C: SNam chunk is 3 bytes, an odd length for UTF-16 text\n"},
      {"IFmd", Blorb({}, {Xml("<ifindex/>")}),
       "Note at 0x000018: IFmd record holds no <story>: readers find neither the game's IFID nor its title in it\n"},
      // The record against the rules of records, the story and the cover.
      {"record complete", Release("<ifindex><story><identification><ifid> " + kUuid + "</ifid><format>zcode</format>"
                                  "</identification><bibliographic><title>T</title><author>A</author>"
                                  "</bibliographic><cover><format>png</format><height>130</height><width>120"
                                  "</width></cover></story><story/></ifindex>"), ""},
      {"record wrong", Release("<ifindex><story><identification><ifid>abc</ifid><format>glulx</format><format>zcode"
                               "</format></identification><bibliographic><title> </title></bibliographic><cover>"
                               "<format>jpg</format><width>121</width></cover></story></ifindex>"),
       "Note at 0x0000BA: IFmd record's <identification> holds 2 <format> elements, not one\n"
       "Note at 0x0000BA: IFmd record's <title> is empty\n"
       "Note at 0x0000BA: IFmd record's <bibliographic> has no <author>\n"
       "Note at 0x0000BA: IFmd record's <ifid> \"abc\" is not an IFID: 8 to 63 capital letters, digits and hyphens\n"
       "Note at 0x0000BA: IFmd record's <format> is \"glulx\", but the story is zcode\n"
       "Note at 0x0000BA: IFmd record does not list the IFID \"1974A053-7DB0-4103-93A1-767C1382C0B7\" embedded in "
       "the story, so the game goes by another\n"
       "Note at 0x0000BA: IFmd record's <cover> has the <format> \"jpg\", but cover picture 1 is png\n"
       "Note at 0x0000BA: IFmd record's <cover> has no <height>\n"
       "Note at 0x0000BA: IFmd record's <cover> has the <width> \"121\", but cover picture 1 is 120 pixels wide\n"},
      {"record bare", Release("<ifindex><story/></ifindex>"),
       "Note at 0x0000BA: IFmd record has no <identification>, which holds the game's IFIDs and its format\n"
       "Note at 0x0000BA: IFmd record has no <bibliographic>, which holds the game's title and author\n"
       "Note at 0x0000BA: IFmd record does not list the IFID \"1974A053-7DB0-4103-93A1-767C1382C0B7\" embedded in "
       "the story\n"
       "Note at 0x0000BA: IFmd record has no <cover>, which it must have when the file holds cover art (picture 1)\n"},
      {"IFmd wrong", Blorb({}, {Xml("<story/>"), Xml("<ifindex>"), Xml("<ifindex>\xE9</ifindex>"), Xml("")}),
       "Problem at 0x000018: IFmd chunk has the root element \"story\", not \"ifindex\": it is no iFiction record\n"
       "Problem at 0x000028: Second \"IFmd\" chunk (the first is at 0x000018): the format allows one\n"
       "Problem at 0x000028: IFmd chunk is not well-formed UTF-8 XML: no element found at line 1, column 10\n"
       "Problem at 0x00003A: Second \"IFmd\" chunk (the first is at 0x000018): the format allows one\n"
       "Problem at 0x00003A: IFmd chunk is not UTF-8 text: byte 0xE9 at 0x00004B\n"
       "Problem at 0x000056: Second \"IFmd\" chunk (the first is at 0x000018): the format allows one\n"
       "Problem at 0x000056: IFmd chunk is not well-formed UTF-8 XML: no element found at line 1, column 1\n"},
      // expat reads UTF-16 by itself and finds it well-formed.
      {"IFmd UTF-16", Blorb({}, {Xml("\xFF\xFE<\0i\0/\0>\0"s), Xml("<\0i\0/\0>\0"s), Xml("\0<\0i\0/\0>"s)}),
       "Problem at 0x000018: IFmd chunk is not UTF-8 text: byte 0xFF at 0x000020, and it starts as UTF-16 does\n"
       "Problem at 0x00002A: Second \"IFmd\" chunk (the first is at 0x000018): the format allows one\n"
       "Problem at 0x00002A: IFmd chunk is not UTF-8 text: byte 0x00 at 0x000033, and it starts as UTF-16 does\n"
       "Problem at 0x00003A: Second \"IFmd\" chunk (the first is at 0x000018): the format allows one\n"
       "Problem at 0x00003A: IFmd chunk is not UTF-8 text: byte 0x00 at 0x000042, and it starts as UTF-16 does\n"},
      // A sequence cut by the end of its text, where the file ends too: the
      // check reads nothing past it.
      {"IFmd cut sequence", Blorb({}, {Xml("<ifindex/>\xE2\x82")}),
       "Problem at 0x000018: IFmd chunk is not UTF-8 text: byte 0xE2 at 0x00002A\n"},
      {"RDes cut sequence", with({Chunk("RDes", Long(1) + "Pict" + Long(1) + Long(2) + "\xE2\x82")}),
       "Problem at 0x000068: RDes entry \"Pict\" 1 is not UTF-8 text: byte 0xE2 at 0x000074\n"},
  };
  // The problem count is not checked here; each case compares the lines, and a failure prints the
  // whole listing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t problems = 0;
    std::string listing = Listing(c.file, &problems);
    EXPECT_EQ(Findings(listing), c.findings) << listing;
  }
}

// What the listing says a picture or a record holds is what a reader finds: a
// JPEG's size from its frame header, not from a Huffman table (marker C4, in
// the range of the frame markers) that comes first; an IFmd title of a
// million short lines whole, which expat hands over a line at a time (the
// suite's time limit catches a title that grows by each piece alone).
TEST(ListBlorb, ListingShowsWhatReadersFind) {
  // Two million bytes of "a\n"; the test checks that the whole title comes through in the listing.
  std::string title;
  for (int i = 0; i < 1000000; ++i) title += "a\n";
  // A Huffman table segment: its length of 9 covers the length field itself and the seven bytes
  // after it, so a reader that skips segments by their lengths lands on the frame header next.
  std::string huffman = "\xFF\xC4\0\x09\x11\x22\x33\x44\x55\x66\x77"s;
  // A baseline frame header: length 11, precision 8, height 3, width 4 and one component; the
  // listing must report 4 x 3 from these bytes.
  std::string frame = "\xFF\xC0\0\x0B\x08\0\x03\0\x04\x01\x01\x11\0"s;
  // The JPEG data is 2 + 11 + 13 + 2 = 28 bytes, the size the listing line must show.
  std::string file = Blorb({{"Pict", 1, 0}}, {Chunk("JPEG", "\xFF\xD8"s + huffman + frame + "\xFF\xD9"),
                                              Xml("<ifindex><story><bibliographic><title>" + title +
                                                  "</title></bibliographic></story></ifindex>")});
  size_t problems = 1;
  std::string listing = Listing(file, &problems);
  // Neither chunk may draw a problem: the Huffman segment before the frame header is allowed, and
  // a title of this length is too.
  EXPECT_EQ(problems, 0u);
  EXPECT_NE(listing.find("\"JPEG\", 28 bytes, 4 x 3 pixels\n"), std::string::npos) << listing.substr(0, 600);
  std::string shown;
  // The listing shows each line feed of the title escaped as \x0A, so the expected text is built
  // the same way, a million times over.
  for (int i = 0; i < 1000000; ++i) shown += "a\\x0A";
  EXPECT_NE(listing.find(", title \"" + shown + "\"\n"), std::string::npos);
}

// Strings in the JSON listing: what RFC 8259 requires escaped, the controls
// that terminals act on as well, UTF-8 as it is, and each byte that belongs
// to no UTF-8 sequence as U+FFFD, escaped, so that it is told apart from a
// U+FFFD that the file holds.
TEST(PrintJsonString, EscapesAsJsonRequiresAndReplacesWhatIsNotUtf8) {
  // text is the raw bytes; json is what print_json_string must write for them, double quotes
  // included.
  struct Case {
    std::string text;
    std::string json;
  } cases[] = {
      {"", "\"\""},
      {"plain / text", "\"plain / text\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"\x00\x01\x1B\x1F\x7F"s, "\"\\u0000\\u0001\\u001b\\u001f\\u007f\""},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\"\\u0080\\u009f\xC2\xA0\""},
      {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD", "\"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD\""},
      {"\xE9t\xE9", "\"\\ufffdt\\ufffd\""},
      {"\xC0\x80", "\"\\ufffd\\ufffd\""},               // overlong
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},     // a surrogate
      {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // past U+10FFFF
      {"a\xE2\x82", "\"a\\ufffd\\ufffd\""},              // cut by the end
      {"\xC2", "\"\\ufffd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    FILE* out = ScratchStream();
    // The same exact-size copy as in Listing, so a read past the end of the string can be caught;
    // an empty string still gets a real one-byte block.
    unsigned char* copy = static_cast<unsigned char*>(malloc(c.text.empty() ? 1 : c.text.size()));
    memcpy(copy, c.text.data(), c.text.size());
    print_json_string(out, copy, c.text.size());
    free(copy);
    // Each case uses a fresh stream, so its contents are exactly this one string, quotes included.
    EXPECT_EQ(ContentsOf(out), c.json);
    fclose(out);
  }
}

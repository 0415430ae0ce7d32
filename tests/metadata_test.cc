#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "blorb/metadata.h"

using namespace std::string_literals;

namespace {

std::string Short(unsigned value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }

std::string Long(uint32_t value) { return Short(value >> 16) + Short(value & 0xFFFF); }

// A Z-code story: a 64-byte header with these fields patched in, then tail.
std::string Zcode(unsigned release, const std::string& serial, unsigned checksum, const std::string& tail = "") {
  std::string story(64, '\0');
  story[0] = 5;
  story.replace(2, 2, Short(release));
  story.replace(0x12, 6, serial);
  story.replace(0x1C, 2, Short(checksum));
  return story + tail;
}

// A Glulx story's header; Inform's holds "Info", a release and a serial.
std::string Glulx(uint32_t memory, uint32_t checksum, const char* serial = nullptr, unsigned release = 0,
                  const std::string& tail = "") {
  std::string story = "Glul" "\0\x03\x01\x02"s + Long(0) + Long(memory) + std::string(16, '\0') + Long(checksum);
  if (serial != nullptr) story += "Info" + std::string(12, '\0') + Short(release) + serial;
  return story + std::string(64, '\0') + tail;
}

std::string Identify(const char* type, const std::string& data) {
  StoryIdentity story;
  IdentifyStory(reinterpret_cast<const unsigned char*>(type), reinterpret_cast<const unsigned char*>(data.data()),
                data.size(), &story);
  size_t length = 0;
  const unsigned char* ifid = StoryIfid(&story, &length);
  return ifid == nullptr ? "(none)" : std::string(reinterpret_cast<const char*>(ifid), length);
}

const std::string kUuid = "UUID://1974A053-7DB0-4103-93A1-767C1382C0B7//";

}  // namespace

// The examples of the rules that archives and databases use, each made by
// patching a story's header.
TEST(IdentifyStory, GivesTheIfidsThatArchivesGive) {
  struct Case {
    const char* type;
    std::string story;
    const char* ifid;
  } cases[] = {
      {"ZCOD", Zcode(8, "040205", 0x6630), "ZCODE-8-040205-6630"},
      {"ZCOD", Zcode(12, "860926", 0x1234), "ZCODE-12-860926"},  // a serial of 8: no checksum
      {"ZCOD", Zcode(2, "AS000C", 0x1234), "ZCODE-2-AS000C"},
      {"ZCOD", Zcode(15, "UG3AU5", 0x1234), "ZCODE-15-UG3AU5"},
      {"ZCOD", Zcode(5, std::string(6, '\0'), 0x1234), "ZCODE-5-------"},
      {"ZCOD", Zcode(15, "999999", 0x1234), "ZCODE-15-999999"},
      {"ZCOD", Zcode(67, "000000", 0x1234), "ZCODE-67-000000"},
      {"ZCOD", Zcode(88, "840726", 0x1234), "ZCODE-88-840726"},
      {"ZCOD", Zcode(1, "7a .!9", 0x00AB), "ZCODE-1-7a---9-00AB"},
      // An embedded IFID counts, but not in a story whose serial dates it
      // before there were any.
      {"ZCOD", Zcode(1, "260102", 0x1234, "x" + kUuid), "1974A053-7DB0-4103-93A1-767C1382C0B7"},
      {"ZCOD", Zcode(8, "040205", 0x6630, kUuid), "ZCODE-8-040205-6630"},
      {"ZCOD", Zcode(1, "950101", 0x1234, kUuid), "ZCODE-1-950101-1234"},
      {"ZCOD", Zcode(1, "060101", 0x1234, kUuid), "1974A053-7DB0-4103-93A1-767C1382C0B7"},
      {"ZCOD", Zcode(1, "260102", 0x1234).substr(0, 0x1D), "(none)"},
      {"GLUL", Glulx(0x4C00, 0xE59D2F13, "221121", 2), "GLULX-2-221121-E59D2F13"},
      {"GLUL", Glulx(0x4C00, 0xE59D2F13), "GLULX-00004C00-E59D2F13"},
      {"GLUL", Glulx(0x4C00, 0x12, "22/11 ", 2), "GLULX-2-22-11--0012"},
      {"GLUL", Glulx(0x4C00, 0x12, "000000", 0, kUuid), "1974A053-7DB0-4103-93A1-767C1382C0B7"},
      {"GLUL", Glulx(0x4C00, 0x12).substr(0, 35), "(none)"},
      {"TAD3", "T3-image" + kUuid, "1974A053-7DB0-4103-93A1-767C1382C0B7"},
      {"TAD3", "T3-image", "(none)"},
      // Letters, digits and hyphens between the slashes, whatever the case;
      // the first such pattern, after any that is not one.
      {"HUGO", "UUID:///UUID://a//UUID://b-2//", "a"},
      {"HUGO", "UUID://a-b", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ifid);
    EXPECT_EQ(Identify(c.type, c.story), c.ifid);
  }
}

TEST(IsIfid, EightToSixtyThreeCapitalsDigitsAndHyphens) {
  struct Case {
    std::string text;
    bool ifid;
  } cases[] = {
      {"ABCDEFG", false},  {"ABCDEF-9", true},          {std::string(63, 'Z'), true},
      {std::string(64, 'Z'), false}, {"abcdef-9", false}, {"ABCDEF 9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsIfid(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()), c.ifid);
  }
}

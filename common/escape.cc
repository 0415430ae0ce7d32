/*
 * Turns bytes into the characters that messages show. EscapeText passes most bytes to EscapeByte
 * but handles C2 pairs itself.
 */
#include "common/escape.h"

static size_t hex(unsigned char c, char* shown) {
  static const char kHex[] = "0123456789ABCDEF";
  shown[0] = '\\';
  shown[1] = 'x';
  shown[2] = kHex[c >> 4];
  shown[3] = kHex[c & 15];
  return 4;
}

size_t EscapeByte(unsigned char c, EscapeStyle style, char* shown) {
  bool control = c < 0x20 || c == 0x7F;
  if (style == kEscapeAllButAscii && (c == '"' || c == '\\')) {
    shown[0] = '\\';
    shown[1] = static_cast<char>(c);
    return 2;
  }
  if (!control && (style == kEscapeControls || c < 0x80)) {
    shown[0] = static_cast<char>(c);
    return 1;
  }
  return hex(c, shown);
}

size_t EscapeText(const char* text, size_t count, EscapeStyle style, char* shown) {
  // When only counting, each byte is written here instead; room for two shown bytes covers an
  // escaped C1 pair.
  char scratch[2 * kMaxShownByte];
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) {
    char* at = shown != nullptr ? shown + length : scratch;
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned char next = i + 1 < count ? static_cast<unsigned char>(text[i + 1]) : 0;
    // C2 A9 goes through EscapeByte as plain bytes. At the end of text, next is 0, so a trailing
    // C2 falls to the last branch.
    if (style != kEscapeControls || c != 0xC2 || (next >= 0xA0 && next <= 0xBF)) {
      length += EscapeByte(c, style, at);
    } else if (next >= 0x80 && next <= 0x9F) {
      length += hex(c, at);
      length += hex(next, at + kMaxShownByte);
      ++i;
    } else {
      length += hex(c, at);
    }
  }
  return length;
}

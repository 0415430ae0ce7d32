// How bytes that come from files, file names and control files are shown in
// the messages of both tools. A terminal takes some bytes as commands: a
// carriage return overprints the line, ESC [2J clears the screen, ESC c
// resets the terminal. Shown escaped, such bytes can neither act on the
// author's terminal nor break or forge a line.
#ifndef BLORBPACK_COMMON_ESCAPE_H
#define BLORBPACK_COMMON_ESCAPE_H

#include <cstddef>

enum EscapeStyle {
  // The packager's messages: bytes 0x00 to 0x1F and 0x7F as \xHH, every
  // other byte as it is, so that UTF-8 names read as the author wrote them.
  // EscapeText, which sees whole characters, also shows the C1 controls
  // U+0080 to U+009F (C2 80 to C2 9F) as \xC2\xHH: U+009B is CSI to many
  // terminals.
  kEscapeControls,
  // blorbinfo's quoted identifiers and texts: \" and \\, printable ASCII as
  // it is, every other byte as \xHH, whatever a file holds.
  kEscapeAllButAscii,
};

// Room that one byte takes at most when shown.
constexpr size_t kMaxShownByte = 4;

// Writes byte c as shown into shown (kMaxShownByte characters, no terminator)
// and returns how many characters it took. Alone, a byte cannot tell a C1
// control: texts in kEscapeControls go through EscapeText.
size_t EscapeByte(unsigned char c, EscapeStyle style, char* shown);

// Writes the count bytes of text as shown into shown (kMaxShownByte
// characters a byte, no terminator), or only counts them when shown is null,
// and returns how many characters they take. Unlike EscapeByte it sees each
// byte's neighbours: in kEscapeControls a C2 byte is shown as it is only
// where it begins U+00A0 to U+00BF. Before 80 to 9F it begins a C1 control,
// and both bytes are escaped; at the end of text (a prefix cut in the middle
// of a character) or before any other byte it is escaped alone, so that the
// next thing printed cannot complete a control either.
size_t EscapeText(const char* text, size_t count, EscapeStyle style, char* shown);

#endif

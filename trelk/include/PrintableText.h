// Text that came from a song, a plug-in or the command line, made safe for
// a terminal: a control byte (an escape sequence, a bell, a line break in a
// track's name) is written as \xNN, so that it can neither move the cursor
// nor split one message into several lines. Every other byte, UTF-8 included,
// is kept as it is.
#ifndef TRELK_PRINTABLE_TEXT_H
#define TRELK_PRINTABLE_TEXT_H

#include <string>

inline std::string trelk_printable(const std::string& text)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            line += "\\x";
            line += kDigits[byte >> 4];
            line += kDigits[byte & 0xf];
        } else
            line += c;
    }
    return line;
}

#endif

// Where the trelk program's words go. Its messages are one line each on
// standard error, "trelk: TEXT", with every control byte of TEXT shown as
// \xNN: names and paths in messages come from songs and the command line,
// and an escape sequence or a line break in them must reach the terminal
// as text.
#ifndef TRELK_CLI_MESSAGES_H
#define TRELK_CLI_MESSAGES_H

#include <PrintableText.h>

#include <string>

// "trelk: TEXT" on standard error, control bytes escaped: a failure, a
// warning ("warning: ...") or a note to the user.
void trelk_fail(const std::string& text);

#endif

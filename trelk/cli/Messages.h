// Where the trelk program's words go. Its messages are one line each on
// standard error, "trelk: TEXT", with every control byte of TEXT shown as
// \xNN: names and paths in messages come from songs and the command line,
// and an escape sequence or a line break in them must reach the terminal
// as text.
//
// What trelk promises on standard output (the summary line, the lists, the
// help) goes to the descriptor that standard output was at start-up. Once
// the command line is read, descriptor 1 itself is pointed at standard
// error (at /dev/null with --quiet), so that what add-ons print there, and
// the programs they start, never mixes with trelk's own output, which may
// be piped into another program.
#ifndef TRELK_CLI_MESSAGES_H
#define TRELK_CLI_MESSAGES_H

#include <PrintableText.h>

#include <cstdio>
#include <string>

// "trelk: TEXT" on standard error, control bytes escaped: a failure, a
// warning ("warning: ...") or a note to the user.
void trelk_fail(const std::string& text);

// Keeps the standard output of the start for trelk's own output and sends
// descriptor 1 to standard error, or to /dev/null when quiet. Once, after
// the command line is read and before any add-on is loaded. False, with
// the reason, when no descriptor is left for it.
bool trelk_route_output(bool quiet, std::string* why);

// The stream of trelk's promised output (standard output until it is
// routed), and its descriptor: -1 when standard output was closed at
// start-up, and the stream then takes everything and keeps nothing.
FILE* trelk_out();
int trelk_out_fd();

// Hands the descriptor of the start's standard output over to audio that
// is written there (trelk render -o -): from then on trelk_out() is
// standard error, so that nothing but the audio reaches standard output.
// -1 when standard output was closed at start-up.
int trelk_take_out_for_audio();

#endif

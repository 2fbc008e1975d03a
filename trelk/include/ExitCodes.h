// The exit codes of the trelk program, in one table of rows: the enum, the
// table that --help prints and the table in docs/trelk.md (which a test
// compares with these rows) all come from it.
#ifndef TRELK_EXIT_CODES_H
#define TRELK_EXIT_CODES_H

#include <string>

// ROW(name, code, meaning)
#define TRELK_EXIT_CODES(ROW)                                                                      \
    ROW(kExitOK, 0, "done")                                                                        \
    ROW(kExitInternal, 1, "an unexpected failure inside trelk or an add-on")                       \
    ROW(kExitUsage, 2,                                                                             \
        "the command line is wrong (an unknown option, a missing -o, --track missing for a"        \
        " MIDI file or given for a song, an output name without a known extension, FLAC with"      \
        " float samples, a number that is not finite, a --rate outside 22050 to 192000, an"       \
        " output that is the input, a --tail that is neither seconds from 0 to 600 nor auto, a"   \
        " --from or --to bar outside the song, not in order, or given for a MIDI file, a"        \
        " --normalize or --true-peak-max outside -70 to 0, or --true-peak-max without"            \
        " --normalize; a preset file not named .fxp or .fxb, or a --track of trelk preset that"   \
        " names no track of the song, or one that plays no VST instrument)")                      \
    ROW(kExitUnreadable, 3,                                                                        \
        "the input file cannot be read (missing, a folder, a pipe or a device, no permission),"    \
        " or what --vsti names is not there (a VSTi folder that cannot be read), or the"          \
        " instrument of trelk live --instrument cannot be played")                                 \
    ROW(kExitBadInput, 4,                                                                          \
        "the song or MIDI file is not valid (syntax, unknown keys, values of the wrong type or"    \
        " out of range, bad steps, lanes that name no knob of their track or leave its range,"     \
        " nesting deeper than 256 levels, truncated or malformed MIDI, MIDI format 2), or the"    \
        " VST preset file is not one or does not fit the track's instrument (another plug-in's,"  \
        " another count of parameters)")                                                          \
    ROW(kExitAddOn, 5,                                                                             \
        "the song names a kind that no add-on provides, an add-on makes no track or ends the"      \
        " program before its work is done, the add-on folder cannot be read, or an instrument"     \
        " that render's --instrument or --part names, or that a track of trelk preset plays, is"  \
        " not one the wrapper lists (missing, an effect, or it does not load)")                    \
    ROW(kExitOutput, 6,                                                                            \
        "the output file (or a stem, or the stem folder) cannot be written, or holds less than"    \
        " was rendered, or the program reading trelk render -o - stopped reading")                 \
    ROW(kExitSound, 7,                                                                             \
        "the sound system cannot be used (no JACK server runs, or it runs at a rate outside"       \
        " 22050 to 192000 Hz; the ALSA device cannot be opened, or plays at no rate in that"       \
        " range) or it stopped while playing")                                                     \
    ROW(kExitTrackLost, 8,                                                                         \
        "a track was lost while rendering or playing: its VST instrument crashed, ended or"        \
        " stopped answering (see --isolate); the track is silent from then on, and the rest was"  \
        " rendered and the output written, or played on")                                          \
    ROW(kExitDisplay, 9,                                                                           \
        "trelk edit has no display to show the window on (DISPLAY is not set, or the display it"   \
        " names cannot be opened)")                                                                \
    ROW(kExitInterrupted, 130,                                                                     \
        "stopped by a signal (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM);"       \
        " nothing was written, unless the line says that the output was written in full and is"  \
        " kept")

// Takes the name and code of a row and drops its meaning. The comma after the last row is legal in
// an enum.
#define TRELK_EXIT_CODE_ENUM(name, code, meaning) name = code,
// Expands to kExitOK = 0, kExitInternal = 1 and so on up to kExitInterrupted = 130. The enum is
// unscoped, so its names convert to int by themselves, which functions returning an int status
// rely on.
enum TrelkExitCode { TRELK_EXIT_CODES(TRELK_EXIT_CODE_ENUM) };
#undef TRELK_EXIT_CODE_ENUM

// A row as the help needs it: the code and its text, without the enum's name. The text is a string
// literal, so the pointer stays valid for the life of the program.
struct TrelkExitCodeRow {
    int code;
    const char* meaning;
};

#define TRELK_EXIT_CODE_ROW(name, code, meaning) {code, meaning},
// Holds the rows in the order they are written above, which is also the order the help prints them
// in. Being inline, it is one object however many sources include this header.
inline constexpr TrelkExitCodeRow kTrelkExitCodes[] = {TRELK_EXIT_CODES(TRELK_EXIT_CODE_ROW)};
#undef TRELK_EXIT_CODE_ROW

// The table as --help prints it, each meaning wrapped at 80 columns under
// its start.
inline std::string trelk_exit_code_table()
{
    // Two blanks, up to three digits and two blanks again: "  130" takes 5 columns and is padded
    // to 7.
    constexpr size_t kIndent = 7;
    // Counts the indent as well, which leaves 73 columns for the words.
    constexpr size_t kWidth = 80;
    std::string text = "Exit codes:\n";
    for (const TrelkExitCodeRow& row : kTrelkExitCodes) {
        std::string line = "  " + std::to_string(row.code);
        // resize pads a short line but would cut a long one, so a code must stay within 5 digits.
        line.resize(kIndent, ' ');
        const std::string meaning = row.meaning;
        size_t from = 0;
        // Takes one word a turn. An empty meaning skips the loop and leaves the code alone on its
        // line.
        while (from < meaning.size()) {
            size_t space = meaning.find(' ', from);
            // With no blank left, npos as the length takes the rest of the text: "done" is one
            // word.
            std::string word =
                meaning.substr(from, space == std::string::npos ? space : space - from);
            // The 1 is the blank before the word. On a line of 70 characters a word of 9 still
            // fits, making 80, and one of 10 moves to the next line. A line that holds only the
            // indent never wraps, so a word longer than 73 is printed whole instead of leaving an
            // empty line before it.
            if (line.size() > kIndent && line.size() + 1 + word.size() > kWidth) {
                text += line + "\n";
                line = std::string(kIndent, ' ');
            }
            // A line longer than the indent already holds a word, so only then is a blank needed
            // in front.
            line += (line.size() > kIndent ? " " : "") + word;
            // After the last word, from is set to the end to stop the loop. Adding 1 to npos would
            // wrap to 0 and start the meaning again without end.
            from = space == std::string::npos ? meaning.size() : space + 1;
        }
        // The loop writes a line out only when the next word overflows it, so the last one is
        // still waiting here.
        text += line + "\n";
    }
    return text;
}

#endif

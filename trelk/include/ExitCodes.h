// The exit codes of the trelk program: one table, shown by --help and in
// docs/trelk.md. Keep the three in step.
#ifndef TRELK_EXIT_CODES_H
#define TRELK_EXIT_CODES_H

enum TrelkExitCode {
    kExitOK = 0,           // done
    kExitInternal = 1,     // an unexpected failure inside trelk or an add-on
    kExitUsage = 2,        // the command line is wrong
    kExitUnreadable = 3,   // the input file cannot be read
    kExitBadInput = 4,     // the song or MIDI file is not valid
    kExitAddOn = 5,        // a kind no add-on provides, or an add-on that fails
    kExitOutput = 6,       // the output file cannot be written
    kExitInterrupted = 130 // stopped by a signal (Ctrl-C); nothing was written
};

// The table as --help prints it.
inline const char* trelk_exit_code_table()
{
    return "Exit codes:\n"
           "  0    done\n"
           "  1    an unexpected failure inside trelk or an add-on\n"
           "  2    the command line is wrong\n"
           "  3    the input file cannot be read\n"
           "  4    the song or MIDI file is not valid\n"
           "  5    the song names a kind that no add-on provides, or an add-on failed\n"
           "  6    the output file cannot be written\n"
           "  130  interrupted; nothing was written\n";
}

#endif

// The host's side of Track and Note: construction, names and flags.
#include <Track.h>

#include <cstdio>

Note::Note() : noteNumber(0), octFlags(0) {}

Note::Note(int number, float level, int flags) : noteNumber(number), octFlags(flags)
{
    volume = level;
}

int Note::getOct()
{
    return octFlags;
}

Track::Track() : activeNote(nullptr) {}

Track::~Track() {}

Pattern* Track::getCurrentPattern()
{
    // The song engine keeps patterns apart from tracks; no add-on asks.
    return nullptr;
}

void Track::ResetName()
{
    // A track is named after its kind until the song gives it a name. The
    // kind's name is a virtual call, which is why add-ons call ResetName
    // as the last step of their constructors.
    fName = getPreferredName();
}

const char* Track::getName()
{
    return fName.c_str();
}

void Track::SetName(const char* name)
{
    fName = name != nullptr ? name : "";
}

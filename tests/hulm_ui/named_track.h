// The wrapper's own track with a name, as the host makes one for a song's
// track: the panel's tests point the panel at real wrapper tracks.
#ifndef HULM_UI_NAMED_TRACK_H
#define HULM_UI_NAMED_TRACK_H

#include "SpecialTrack.h"
#include "VSTInstrument.h"
#include "WPlugWindow.h"

class NamedTrack : public SpecialTrack {
public:
    explicit NamedTrack(const char* name) : SpecialTrack(NULL) { SetName(name); }
};

#endif // HULM_UI_NAMED_TRACK_H

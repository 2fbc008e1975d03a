// The add-on's one exported symbol. Everything else in the module is built
// with hidden visibility, so two add-ons that each have a SpecialTrack load
// side by side without their classes meeting.
#include "HulmTrackBoost.h"

#include <new>

extern "C" __attribute__((visibility("default"))) TrackBoost*
main_plugin()
{
    // A new factory for every call; the host keeps it.
    return new (std::nothrow) HulmTrackBoost();
}

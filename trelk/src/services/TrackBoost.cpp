// The host's side of TrackBoost.
#include <TrackBoost.h>
#include <TrackManager.h>

#include <cstring>

// Starts with the shared TrackManager and a zeroed name; Init later replaces the manager.
TrackBoost::TrackBoost() : model(0), trackManager(TrackManager::Get())
{
    memset(name, 0, sizeof(name));
}

void TrackBoost::Init(TrackManager* manager)
{
    trackManager = manager;
}

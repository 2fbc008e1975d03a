// The host's track manager, as far as add-ons see it.
#ifndef TRELK_TRACK_MANAGER_H
#define TRELK_TRACK_MANAGER_H

#include <SupportDefs.h>

#include <string>

struct entry_ref;

class TrackManager {
public:
    // The one track manager of the process.
    static TrackManager* Get();

    // Fills ref with the folder called name in the host's data folder. For
    // "VSTi" the folder is, in this order: the one set with
    // SetDirectoryOverride, $TRELK_VSTI, or <data folder>/VSTi, created on
    // first use with links to the usual Linux VST folders that exist, and
    // given a link to each of them that has appeared since (VST_PATH's as
    // it is set at the call) whenever it is asked for.
    status_t GetTrelkDirectoryEntry(entry_ref* ref, const char* name);

    // Host side: --vsti DIR and the like.
    void SetDirectoryOverride(const char* name, const char* path);

    // The host's data folder: $XDG_DATA_HOME/trelk, else
    // ~/.local/share/trelk. Not created by this call.
    static std::string DataFolder();

private:
    TrackManager() = default;
    std::string fVSTiOverride;
};

#endif

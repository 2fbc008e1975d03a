// A wrapper track for the panel's tests: the operations the panel needs
// (InstrumentTrack.h), with LoadVSTi doing what the wrapper track does with
// its instrument and window (the old window locked and quit, the old
// instrument deleted, the new one loaded with a shown window titled with
// the track's name), minus the host's audio hold-off, since nothing renders
// here. It records the paths it is asked to load.
#ifndef HULM_UI_PANEL_TRACK_H
#define HULM_UI_PANEL_TRACK_H

#include "InstrumentTrack.h"
#include "VSTInstrument.h"
#include "WPlugWindow.h"

#include <Track.h>

#include <mutex>
#include <string>
#include <vector>

class PanelTrack : public Track, public InstrumentTrack {
public:
    explicit PanelTrack(const char* name)
    {
        ResetName();
        SetName(name);
    }

    ~PanelTrack() override { LoadVSTi(NULL); }

    WPlugWindow* getWin() override { return fWindow; }
    VSTInstrumentPlugin* getHulm() override { return fInstrument; }

    void LoadVSTi(const char* path) override
    {
        {
            std::lock_guard<std::mutex> lock(fLoadsLock);
            fLoads.push_back(path != NULL ? path : "NULL");
        }
        if (fInstrument != NULL) {
            if (fWindow->Lock())
                fWindow->Quit();
            delete fInstrument;
            fInstrument = NULL;
            fWindow = NULL;
        }
        if (path != NULL) {
            fInstrument = new VSTInstrumentPlugin(path);
            fWindow = new WPlugWindow(fInstrument, true);
            fWindow->Show();
            fWindow->SetTitle(getName());
        }
    }

    std::vector<std::string> Loads()
    {
        std::lock_guard<std::mutex> lock(fLoadsLock);
        return fLoads;
    }

    void goOn() override {}
    void goOff() override {}
    void Reset() override {}
    void Message(SynthMessage, float) override {}
    void Process(float**, long, int) override {}
    int getModel() override { return 10; }
    int newVoice(Note*, int) override { return 0; }
    void stopVoice(int) override {}
    const char* getPreferredName() override { return "VSTi Wrap"; }

private:
    VSTInstrumentPlugin* fInstrument = NULL;
    WPlugWindow* fWindow = NULL;
    std::mutex fLoadsLock;
    std::vector<std::string> fLoads;
};

#endif // HULM_UI_PANEL_TRACK_H

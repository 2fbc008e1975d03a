// libFuzzer target for the instrument's saved sound: any flattened message,
// as a song may hold it, is handed to LoadPreset and SetConfig of test
// instruments of both kinds (parameters, and chunks of fixed or changing
// size). Nothing may crash or read outside the message; the test
// instruments read every byte of a chunk they are given, so the address
// sanitizer sees a chunk handed over with a size larger than its item.
// tests/fuzz/run.sh builds and runs it (tests/fuzz/run.sh 60 preset).
#include <Message.h>

#include "VSTInstrument.h"

#include <cstdlib>
#include <string>

namespace {

const char* const kInstruments[] = {"ti_synth", "ti_3params", "ti_chunks", "ti_program_chunks"};
const int kInstrumentCount = sizeof(kInstruments) / sizeof(kInstruments[0]);

// Loaded once for the whole run; the test instruments are ours and keep
// their state small.
VSTInstrumentPlugin**
instruments()
{
    static VSTInstrumentPlugin* sInstruments[kInstrumentCount];
    static bool sLoaded = false;
    if (!sLoaded) {
        for (int i = 0; i < kInstrumentCount; i++) {
            std::string path = std::string(TRELK_TEST_VST_DIR) + "/" + kInstruments[i] + ".so";
            sInstruments[i] = new VSTInstrumentPlugin(path.c_str());
            if (sInstruments[i]->fEffect == NULL)
                abort();
        }
        sLoaded = true;
    }
    return sInstruments;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VSTInstrumentPlugin** loaded = instruments();
    BMessage message;
    if (message.Unflatten(reinterpret_cast<const char*>(data), ssize_t(size)) != B_OK)
        return 0;
    for (int i = 0; i < kInstrumentCount; i++) {
        loaded[i]->LoadPreset(&message);
        loaded[i]->SetConfig(&message);
        // A preset or configuration nested one level down, as the
        // wrapper's settings keep it.
        BMessage nested;
        if (message.FindMessage("instrument_preset", &nested) == B_OK)
            loaded[i]->LoadPreset(&nested);
    }
    // What the instruments hold now still saves cleanly.
    BMessage saved;
    loaded[message.what % kInstrumentCount]->GetConfig(&saved);
    loaded[message.what % kInstrumentCount]->SavePreset(&saved);
    return 0;
}

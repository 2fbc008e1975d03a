// A small LV2 host on lilv for the tests: it discovers the bundle in the
// build tree, instantiates the plug-in with a URID map and a log that keeps
// every message, and runs it block by block with MIDI and time:Position
// events forged into its atom port.
#ifndef TESTS_PLUGINS_LV2_HOST_H
#define TESTS_PLUGINS_LV2_HOST_H

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Reference.h"

const char* const kZp140Uri = "urn:trelk:zp140";
// The control ports' symbols, from port 3 on.
const char* const kControlSymbols[9] = {"tune", "cutoff", "reso", "EnvMod", "decay", "delay",
    "feedback", "dist", "steps_per_beat"};

// URIDs and the log, shared by every instance of one world.
class Lv2Features {
public:
    Lv2Features()
    {
        fMap.handle = this;
        fMap.map = [](LV2_URID_Map_Handle handle, const char* uri) {
            return static_cast<Lv2Features*>(handle)->Map(uri);
        };
        fUnmap.handle = this;
        fUnmap.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
            return static_cast<Lv2Features*>(handle)->Unmap(urid);
        };
        fLog.handle = this;
        fLog.printf = LogPrintf;
        fLog.vprintf = [](LV2_Log_Handle handle, LV2_URID type, const char* format,
                           va_list args) {
            return static_cast<Lv2Features*>(handle)->Log(type, format, args);
        };
        fMapFeature = {LV2_URID__map, &fMap};
        fUnmapFeature = {LV2_URID__unmap, &fUnmap};
        fLogFeature = {LV2_LOG__log, &fLog};
        fFeatures = {&fMapFeature, &fUnmapFeature, &fLogFeature, nullptr};
    }

    static int LogPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        int written = static_cast<Lv2Features*>(handle)->Log(type, format, args);
        va_end(args);
        return written;
    }

    LV2_URID Map(const char* uri)
    {
        auto found = fIds.find(uri);
        if (found != fIds.end())
            return found->second;
        fUris.push_back(uri);
        return fIds[uri] = LV2_URID(fUris.size());
    }

    const char* Unmap(LV2_URID urid)
    {
        return urid >= 1 && urid <= fUris.size() ? fUris[urid - 1].c_str() : nullptr;
    }

    int Log(LV2_URID type, const char* format, va_list args)
    {
        char line[1024];
        int written = vsnprintf(line, sizeof(line), format, args);
        fMessages.push_back(std::string(Unmap(type) != nullptr ? Unmap(type) : "?") + " " + line);
        return written;
    }

    const LV2_Feature* const* Features() const { return fFeatures.data(); }
    LV2_URID_Map* UridMap() { return &fMap; }
    LV2_URID_Unmap* UridUnmap() { return &fUnmap; }

    std::vector<std::string> fMessages;

private:
    LV2_URID_Map fMap;
    LV2_URID_Unmap fUnmap;
    LV2_Log_Log fLog;
    LV2_Feature fMapFeature;
    LV2_Feature fUnmapFeature;
    LV2_Feature fLogFeature;
    std::vector<const LV2_Feature*> fFeatures;
    std::map<std::string, LV2_URID> fIds;
    std::vector<std::string> fUris;
};

// One lilv world that knows the system's LV2 vocabularies and the bundle of
// the build tree (and nothing else of the user's).
class Lv2World {
public:
    Lv2World()
    {
        fWorld = lilv_world_new();
        // LV2's core bundle defines the plug-in classes.
        LilvNode* core = lilv_new_uri(fWorld, "file:///usr/lib/lv2/core.lv2/");
        lilv_world_load_bundle(fWorld, core);
        lilv_node_free(core);
        lilv_world_load_specifications(fWorld);
        lilv_world_load_plugin_classes(fWorld);
        std::string bundle = std::string("file://") + TRELK_BINARY_DIR + "/lv2/zp140.lv2/";
        LilvNode* bundleNode = lilv_new_uri(fWorld, bundle.c_str());
        lilv_world_load_bundle(fWorld, bundleNode);
        lilv_node_free(bundleNode);
        LilvNode* uri = lilv_new_uri(fWorld, kZp140Uri);
        fPlugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(fWorld), uri);
        lilv_node_free(uri);
    }
    ~Lv2World() { lilv_world_free(fWorld); }

    LilvWorld* fWorld;
    const LilvPlugin* fPlugin;
    Lv2Features fFeatures;
};

// An instance with its ports connected: the atom input, the two outputs,
// the control ports in fControls (set them before Run).
class Lv2Synth {
public:
    static constexpr uint32_t kFirstControl = 3;
    static constexpr uint32_t kControlCount = 9;
    static constexpr uint32_t kMaxFrames = 8192;

    Lv2Synth(Lv2World& world, double rate = 44100.0) : fWorld(world)
    {
        LV2_URID_Map* map = world.fFeatures.UridMap();
        fMidiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
        fFloatType = map->map(map->handle, LV2_ATOM__Float);
        fPosition = map->map(map->handle, LV2_TIME__Position);
        fBeatsPerMinute = map->map(map->handle, LV2_TIME__beatsPerMinute);
        fBeatsPerBar = map->map(map->handle, LV2_TIME__beatsPerBar);
        lv2_atom_forge_init(&fForge, map);
        fInstance = lilv_plugin_instantiate(world.fPlugin, rate, world.fFeatures.Features());
        if (fInstance == nullptr)
            return;
        // The ports' start values, as a host takes them from the description.
        std::vector<float> defaults(lilv_plugin_get_num_ports(world.fPlugin));
        lilv_plugin_get_port_ranges_float(world.fPlugin, nullptr, nullptr, defaults.data());
        for (uint32_t i = 0; i < kControlCount; i++) {
            fControls[i] = defaults[kFirstControl + i];
            lilv_instance_connect_port(fInstance, kFirstControl + i, &fControls[i]);
        }
        fLeft.assign(kMaxFrames, 0.0f);
        fRight.assign(kMaxFrames, 0.0f);
        lilv_instance_connect_port(fInstance, 0, fAtoms.data());
        lilv_instance_connect_port(fInstance, 1, fLeft.data());
        lilv_instance_connect_port(fInstance, 2, fRight.data());
        lilv_instance_activate(fInstance);
    }

    ~Lv2Synth()
    {
        if (fInstance != nullptr) {
            lilv_instance_deactivate(fInstance);
            lilv_instance_free(fInstance);
        }
    }

    // The knob values of the panel's order as control ports.
    void SetKnobs(const KnobValues& values)
    {
        for (int i = 0; i < 8; i++)
            fControls[i] = float(values[i]);
    }

    // Starts the events of the next block.
    void BeginEvents()
    {
        lv2_atom_forge_set_buffer(&fForge, reinterpret_cast<uint8_t*>(fAtoms.data()),
            sizeof(uint64_t) * fAtoms.size());
        lv2_atom_forge_sequence_head(&fForge, &fSequence, 0);
    }

    void AddMidi(int64_t frame, const uint8_t* bytes, uint32_t size)
    {
        lv2_atom_forge_frame_time(&fForge, frame);
        lv2_atom_forge_atom(&fForge, size, fMidiEvent);
        lv2_atom_forge_write(&fForge, bytes, size);
    }

    void AddTempo(int64_t frame, float beatsPerMinute, float beatsPerBar = 4.0f)
    {
        lv2_atom_forge_frame_time(&fForge, frame);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&fForge, &object, 0, fPosition);
        lv2_atom_forge_key(&fForge, fBeatsPerBar);
        lv2_atom_forge_float(&fForge, beatsPerBar);
        lv2_atom_forge_key(&fForge, fBeatsPerMinute);
        lv2_atom_forge_float(&fForge, beatsPerMinute);
        lv2_atom_forge_pop(&fForge, &object);
    }

    // Runs one block with the events added since BeginEvents and appends the
    // outputs to out.
    void Run(uint32_t frames, Stereo& out)
    {
        RunInPlace(frames);
        out.left.insert(out.left.end(), fLeft.begin(), fLeft.begin() + frames);
        out.right.insert(out.right.end(), fRight.begin(), fRight.begin() + frames);
    }

    // Runs one block with the events added since BeginEvents, leaving the
    // outputs in Left() and Right(); allocates nothing.
    void RunInPlace(uint32_t frames)
    {
        lv2_atom_forge_pop(&fForge, &fSequence);
        lilv_instance_run(fInstance, frames);
        BeginEvents();
    }
    const float* Left() const { return fLeft.data(); }
    const float* Right() const { return fRight.data(); }

    // Renders the pattern in blocks of blockSize, each event at its frame
    // within its block; with a tempo, the host's time:Position comes first.
    Stereo Render(const NotePattern& pattern, int32 blockSize, int32 total,
        float beatsPerMinute = 0.0f)
    {
        Stereo out;
        size_t next = 0;
        BeginEvents();
        if (beatsPerMinute > 0.0f)
            AddTempo(0, beatsPerMinute);
        for (int32 start = 0; start < total; start += blockSize) {
            const int32 end = std::min(start + blockSize, total);
            for (; next < pattern.size() && pattern[next].frame < end; next++) {
                const PatternEvent& event = pattern[next];
                const uint8_t bytes[3] = {event.status, event.data1, event.data2};
                AddMidi(event.frame - start, bytes, 3);
            }
            Run(uint32_t(end - start), out);
        }
        return out;
    }

    LilvInstance* fInstance = nullptr;
    float fControls[kControlCount] = {};
    LV2_URID fFloatType = 0;

private:
    Lv2World& fWorld;
    LV2_Atom_Forge fForge;
    LV2_Atom_Forge_Frame fSequence;
    LV2_URID fMidiEvent;
    LV2_URID fPosition;
    LV2_URID fBeatsPerMinute;
    LV2_URID fBeatsPerBar;
    std::vector<uint64_t> fAtoms = std::vector<uint64_t>(8192);
    std::vector<float> fLeft;
    std::vector<float> fRight;
};

#endif // TESTS_PLUGINS_LV2_HOST_H

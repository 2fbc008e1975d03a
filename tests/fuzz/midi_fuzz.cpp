// libFuzzer target for the MIDI file reader: any bytes are refused with a
// reason or read into notes and a tempo map that compile into an ordered
// timeline within the file's length, also with control changes turning
// knobs and the other channel messages handed on as MIDI events.
#include <MidiFile.h>
#include <SynthMessage.h>
#include <Timeline.h>

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MidiFile file;
    std::string why;
    if (!file.Parse(data, size, &why)) {
        if (why.empty())
            abort();
        return 0;
    }
    int64 previous = 0;
    for (const MidiNoteEvent& note : file.Notes()) {
        if (note.tick < previous || note.note > 127 || note.velocity > 127 || note.channel > 15)
            abort();
        previous = note.tick;
    }
    Timeline timeline;
    int64 notes = 0;
    if (!compile_midi(file, MidiPlayOptions(), &timeline, &why, &notes))
        return 0;
    int64 last = 0;
    int64 starts = 0;
    for (const TimelineEvent& event : timeline.Events()) {
        if (event.frame < last || event.frame > timeline.Length())
            abort();
        if (event.type == TimelineEvent::kStart)
            starts++;
        last = event.frame;
    }
    if (starts != notes)
        abort();

    // Every controller turns a knob (two knobs taking turns), and what turns
    // none goes on as MIDI: the events stay in order, on the track, with
    // knob values within the knobs' ranges and MIDI messages that are not
    // notes.
    MidiPlayOptions options;
    options.passMidi = true;
    options.knobs.resize(128);
    for (int32 c = 0; c < 128; c += 2)
        options.knobs[c] = {c % 4 == 0 ? 0 : 1, -12.0f, 12.0f};
    Timeline turned;
    if (!compile_midi(file, options, &turned, &why, &notes))
        abort();
    last = 0;
    for (const TimelineEvent& event : turned.Events()) {
        if (event.frame < last || event.frame > turned.Length())
            abort();
        last = event.frame;
        if (event.type == TimelineEvent::kKnob
            && (event.track != 0 || event.noteNumber < 0 || event.noteNumber > 1
                || !(event.value >= -12.0f && event.value <= 12.0f)))
            abort();
        if (event.type == TimelineEvent::kMidi) {
            unsigned char bytes[3];
            synth_midi_bytes(event.value, bytes);
            if (event.track != 0 || bytes[0] < 0xA0 || bytes[0] >= 0xF0)
                abort();
        }
    }
    return 0;
}

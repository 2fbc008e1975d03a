// libFuzzer target for the MIDI file reader: any bytes are refused with a
// reason or read into notes and a tempo map that compile into an ordered
// timeline within the file's length.
#include <MidiFile.h>
#include <Timeline.h>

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
    return 0;
}

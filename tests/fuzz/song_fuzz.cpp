// libFuzzer target for the song reader. Whatever the text, parse_song must
// either refuse it with a placed message or give a song whose settings
// survive the trip through JSON and whose resaved text reads back to the
// same song; a song that is not too long is compiled, and its timeline,
// made step by step, must give what the whole list of its events gives.
#include <Message.h>
#include <SongFile.h>
#include <Timeline.h>

#include "../trelk/ListedSong.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string flat(const BMessage& message)
{
    std::string bytes(static_cast<size_t>(message.FlattenedSize()), '\0');
    if (message.Flatten(bytes.data(), static_cast<ssize_t>(bytes.size())) != B_OK)
        abort();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    Song song;
    SongDocument document;
    SongError error;
    if (!parse_song(text, "fuzz.json", &song, &document, &error)) {
        if (error.message.empty() || error.file != "fuzz.json")
            abort();
        if (error.line < 0 || error.column < 0)
            abort();
        return 0;
    }

    std::vector<BMessage> settings;
    for (const SongTrack& track : song.tracks) {
        BMessage back;
        JsonProblem problem;
        ordered_json json = ordered_json::parse(message_to_json(track.settings).dump());
        if (!json_to_message(json, "", &back, &problem) || flat(back) != flat(track.settings))
            abort();
        settings.push_back(track.settings);
    }
    std::string resaved = resave_song(document, settings);
    Song again;
    SongDocument againDocument;
    if (!parse_song(resaved, "again.json", &again, &againDocument, &error))
        abort();
    if (again.tracks.size() != song.tracks.size() || again.CountSteps() != song.CountSteps())
        abort();
    for (size_t i = 0; i < song.tracks.size(); i++) {
        if (flat(again.tracks[i].settings) != flat(song.tracks[i].settings))
            abort();
    }

    // The step-by-step timeline gives what the whole list gives, event for
    // event. The list costs steps times tracks; keep each input fast.
    if (song.CountSteps() * static_cast<int64>(song.tracks.size() + 1) > 200000)
        return 0;
    Timeline timeline;
    compile_song(song, &timeline);
    Timeline listed;
    list_song(song, &listed);
    if (timeline.Length() != listed.Length())
        abort();
    for (const TimelineEvent& expected : listed.Events()) {
        const TimelineEvent* event = timeline.Next();
        if (event == nullptr || !same_event(*event, expected))
            abort();
        if ((event->type == TimelineEvent::kStart || event->type == TimelineEvent::kStop)
            && (event->track < 0 || event->track >= timeline.TrackCount()))
            abort();
    }
    if (timeline.Next() != nullptr)
        abort();

    // With every lane bound to a knob, the timeline's events stay in frame
    // order and on the song's tracks, and every ramp ends after it starts
    // and no later than the song's steps do.
    for (SongTrack& track : song.tracks) {
        for (SongPattern& pattern : track.patterns) {
            for (SongLane& lane : pattern.lanes)
                lane.knobIndex = 0;
        }
        for (SongAutomation& automation : track.automation)
            automation.knobIndex = 1;
    }
    Timeline laned;
    compile_song(song, &laned);
    if (laned.Length() != listed.Length())
        abort();
    int64 last = 0;
    while (const TimelineEvent* event = laned.Next()) {
        if (event->frame < last || event->frame > laned.Length())
            abort();
        last = event->frame;
        if (event->type == TimelineEvent::kKnob || event->type == TimelineEvent::kRamp) {
            if (event->track < 0 || event->track >= laned.TrackCount() || event->noteNumber < 0
                || event->noteNumber > 1 || !std::isfinite(event->value))
                abort();
        }
        if (event->type == TimelineEvent::kRamp
            && (event->until <= event->frame || event->until > laned.Length()
                || !std::isfinite(event->to)))
            abort();
    }
    return 0;
}

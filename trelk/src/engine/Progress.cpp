// Drawing the progress line.
#include <Progress.h>

#include <OS.h>

#include <cmath>
#include <cstdio>

// Draws a progress bar that rewrites its own line on stderr. Update limits how often that happens
// and has Line build the text from the frames done and the time since construction, so the clock
// runs from the moment the object is made. Done wipes the line if one was drawn.
Progress::Progress(bool enabled, int64 totalFrames, int32 sampleRate, bool upTo)
    : fEnabled(enabled), fTotal(totalFrames), fRate(sampleRate), fUpTo(upTo),
      fStart(system_time()), fLastDraw(0)
{
}

std::string Progress::Line(int64 frames, int64 totalFrames, int32 sampleRate, double seconds,
    bool upTo)
{
    const int kWidth = 30;
    double fraction = totalFrames > 0 ? static_cast<double>(frames) / totalFrames : 1.0;
    // Past 1, kWidth - filled would be negative and turn into a huge size_t.
    if (fraction > 1)
        fraction = 1;
    int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    char text[160];
    double audio = static_cast<double>(frames) / sampleRate;
    // Both are divisors further down. At 44100 Hz, 441000 frames in 2 seconds are 5.0x; 882000
    // frames left then take 20 / 5 = 4 seconds.
    if (seconds > 0 && frames > 0) {
        double speed = audio / seconds;
        double left = static_cast<double>(totalFrames - frames) / sampleRate / speed;
        int leftSeconds = static_cast<int>(std::ceil(left));
        snprintf(text, sizeof(text), "%3d%% [%s] %6.1fx real time, %s%d:%02d left",
            static_cast<int>(fraction * 100), bar.c_str(), speed, upTo ? "up to " : "",
            leftSeconds / 60, leftSeconds % 60);
    } else {
        snprintf(text, sizeof(text), "%3d%% [%s]", static_cast<int>(fraction * 100),
            bar.c_str());
    }
    return text;
}

void Progress::Update(int64 frames)
{
    if (!fEnabled)
        return;
    bigtime_t now = system_time();
    // Microseconds: at most ten redraws a second, the first one at once.
    if (fDrawn && now - fLastDraw < 100000)
        return;
    fLastDraw = now;
    fDrawn = true;
    std::string line = Line(frames, fTotal, fRate, (now - fStart) / 1e6, fUpTo);
    fprintf(stderr, "\r%s\033[K", line.c_str());
    fflush(stderr);
}

void Progress::Done()
{
    if (fEnabled && fDrawn) {
        fprintf(stderr, "\r\033[K");
        fflush(stderr);
    }
    fDrawn = false;
}

std::string trelk_duration_text(int64 frames, int32 sampleRate)
{
    double seconds = static_cast<double>(frames) / sampleRate;
    int minutes = static_cast<int>(seconds / 60);
    char text[32];
    snprintf(text, sizeof(text), "%d:%04.1f", minutes, seconds - minutes * 60);
    return text;
}

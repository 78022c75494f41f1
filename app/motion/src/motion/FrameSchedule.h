#pragma once

// When the frames of a pose stream or an export fall: frame k at k * 1000 / rate ms,
// truncated to whole milliseconds. Every second then holds exactly `rate` frames, also at
// rates that do not divide 1000 (30 Hz: 0, 33, 66, 100, ...). The rate must be at least 1.
namespace FrameSchedule {

constexpr long long frameTimeMs(long long frame, int rateHz)
{
    return frame * 1000 / rateHz;
}

// How many frames fall before elapsedMs.
constexpr long long framesBefore(long long elapsedMs, int rateHz)
{
    return elapsedMs <= 0 ? 0 : (elapsedMs * rateHz + 999) / 1000;
}

// The first frame that falls after elapsedMs.
constexpr long long firstFrameAfter(long long elapsedMs, int rateHz)
{
    return framesBefore(elapsedMs + 1, rateHz);
}

} // namespace FrameSchedule

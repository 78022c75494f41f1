#pragma once

#include "audio/BeatGrid.h"

#include <vector>

// Tempo from taps, for songs whose beats the detector cannot find. Pure: the caller gives
// each tap's time (the song's position when the user tapped).
class TapTempo
{
public:
    // Taps further apart than this start a new count (the user paused).
    static constexpr double kRestartAfterMs = 2000.0;
    // Taps closer than this are a bounce of the key, not a beat (above 300 bpm).
    static constexpr double kMinSpacingMs = 200.0;

    struct Estimate
    {
        bool valid = false;
        double bpm = 0.0;
        // Where the beats fall: a beat lies at phaseMs + k × 60000 / bpm; 0 <= phaseMs < period.
        double phaseMs = 0.0;

        // The beats of this tempo from 0 to endMs.
        BeatGrid grid(double endMs) const;
    };

    // The regular beat that fits the taps best (least squares over their order); valid from
    // two taps on.
    static Estimate fit(const std::vector<double>& tapMs);

    // Adds a tap and answers the estimate of the current count.
    Estimate tap(double timeMs);
    void reset() { m_taps.clear(); }
    int tapCount() const { return static_cast<int>(m_taps.size()); }

private:
    std::vector<double> m_taps;
};

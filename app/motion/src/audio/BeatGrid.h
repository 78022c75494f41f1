#pragma once

#include <vector>

// The beats of a song in milliseconds, sorted: drawn on the timeline and snapped to.
class BeatGrid
{
public:
    BeatGrid() = default;
    explicit BeatGrid(std::vector<double> beatMs);
    static BeatGrid fromSeconds(const std::vector<double>& beatSeconds);
    // A beat every 60000 / bpm ms through phaseMs, from 0 to endMs; empty unless bpm > 0.
    static BeatGrid regular(double bpm, double phaseMs, double endMs);

    const std::vector<double>& beatsMs() const { return m_beatMs; }
    bool isEmpty() const { return m_beatMs.empty(); }

    // Every beat moved by offsetMs: a song's beats on the timeline of a motion whose music
    // starts at offsetMs.
    BeatGrid shifted(double offsetMs) const;
    // The beats in [startMs, endMs), for drawing the visible part.
    std::vector<double> beatsBetween(double startMs, double endMs) const;
    // The nearest beat, rounded to a whole millisecond, when it lies within toleranceMs of
    // timeMs; otherwise timeMs unchanged.
    int snap(int timeMs, int toleranceMs) const;

private:
    std::vector<double> m_beatMs;
};

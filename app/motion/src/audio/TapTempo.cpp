/*
 * Fits a regular beat to tap times by least squares of tap time against tap index. tap() keeps the
 * taps of the current count, ignores key bounces, and starts a new count after a pause or when
 * time runs backwards.
 */
#include "audio/TapTempo.h"

#include <cmath>

BeatGrid TapTempo::Estimate::grid(double endMs) const
{
    return valid ? BeatGrid::regular(bpm, phaseMs, endMs) : BeatGrid();
}

TapTempo::Estimate TapTempo::fit(const std::vector<double>& tapMs)
{
    const std::size_t n = tapMs.size();
    if (n < 2)
        return {};
    // tap i ≈ first + i × period
    double meanIndex = 0.0;
    double meanTime = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        meanIndex += double(i) / n;
        meanTime += tapMs[i] / n;
    }
    double covariance = 0.0;
    double variance = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        covariance += (double(i) - meanIndex) * (tapMs[i] - meanTime);
        variance += (double(i) - meanIndex) * (double(i) - meanIndex);
    }
    // The slope is the period. Variance is positive from two taps on. For example, taps 0, 500,
    // 1000 give covariance 1000 and variance 2, so the period is 500 ms (120 bpm).
    const double period = covariance / variance;
    if (!(period >= kMinSpacingMs) || !std::isfinite(period))
        return {};
    const double first = meanTime - period * meanIndex;
    return {true, 60000.0 / period, first - std::floor(first / period) * period};
}

TapTempo::Estimate TapTempo::tap(double timeMs)
{
    if (!m_taps.empty()) {
        const double since = timeMs - m_taps.back();
        // A bounce is not stored, but the estimate of the existing taps is still returned.
        if (since < kMinSpacingMs && since >= 0.0)
            return fit(m_taps);
        if (since > kRestartAfterMs || since < 0.0)
            m_taps.clear();
    }
    m_taps.push_back(timeMs);
    return fit(m_taps);
}

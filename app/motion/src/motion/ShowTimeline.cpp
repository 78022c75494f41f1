/*
 * Plays prepared show clips through a list of pieces, one per repetition, built once in the
 * constructor and then only read by evaluate. addPiece trims the pieces already placed so that
 * each ends before the new one begins, which keeps the list ordered by first keyframe. evaluate
 * binary-searches that order and then plays a piece's own motion, holds a pose, or blends along a
 * join. Every held or blended pose goes through blendPose, so it is limited and converted to PWM
 * like the keyframes.
 */
#include "motion/ShowTimeline.h"

#include "robot/JointCalibration.h"

#include <algorithm>

namespace {

// from, moved towards to by the eased fraction, as a limited pose.
void blendPose(const JointAngleArray& from, const JointAngleArray& to, double fraction,
               const std::string& easing, JointAngleArray& angles, ServoPwmArray& pwm)
{
    const JointCalibration& limits = *JointCalibration::instance();
    const double eased = MotionSequence::applyEasing(fraction, easing);
    for (int ch = 0; ch < kServoCount; ++ch) {
        angles[ch] = limits.clamp(ch, from[ch] + (to[ch] - from[ch]) * eased, 0.0);
        pwm[ch] = limits.angleToPwm(ch, angles[ch], 0.0);
    }
}

} // namespace

qint64 ShowTimeline::Piece::keyTimeMs(int key) const
{
    return originMs + motion->keyframes[std::size_t(key)].timeMs;
}

ShowTimeline::ShowTimeline(std::vector<ShowMotions::PreparedClip> clips) : m_clips(std::move(clips))
{
    for (const ShowMotions::PreparedClip& clip : m_clips) {
        const qint64 periodMs = clip.motion.durationMs;
        for (int repeat = 0; repeat < clip.clip.repeat; ++repeat) {
            const qint64 originMs = clip.clip.startMs + repeat * periodMs;
            // Only a clip's first repetition blends in over blendMs. Later repetitions join from
            // the last keyframe kept before them.
            addPiece(clip.motion, originMs, repeat == 0 ? clip.clip.blendMs : 0);
            // The duration is taken from the piece just added: the later of its period end and its
            // last kept keyframe.
            m_durationMs = std::max(originMs + periodMs, m_pieces.back().lastMs());
        }
    }
}

void ShowTimeline::addPiece(const MotionSequence& motion, qint64 originMs, int blendMs)
{
    Piece piece{&motion, originMs, int(motion.keyframes.size()) - 1, 0, ShowMotions::kJoinEasing};
    const qint64 firstMs = piece.firstMs();
    const qint64 cutMs = firstMs - blendMs;
    bool cut = false;
    // Example: keyframes at 0, 500 and 1000 ms with a duration of 1000 and two repetitions from 0.
    // The second piece has firstMs = cutMs = 1000. The first piece's keyframe at 1000 is cut and
    // its easing becomes the join's, so the join from 500 to 1000 keeps the original curve.
    while (!m_pieces.empty()) {
        Piece& before = m_pieces.back();
        for (; before.lastKey >= 0 && (before.lastMs() > cutMs || before.lastMs() >= firstMs);
             --before.lastKey) {
            if (before.lastMs() == firstMs)
                piece.joinEasing = before.motion->keyframes[std::size_t(before.lastKey)].easing;
            cut = true;
        }
        if (before.lastKey >= 0)
            break;
        // An earlier piece that has lost all its keyframes is dropped, and trimming goes on with
        // the piece before it.
        m_pieces.pop_back();
    }
    if (!m_pieces.empty()) {
        const qint64 heldFromMs = m_pieces.back().lastMs();
        // Without a cut, the held pose stays until blendMs before the new piece and only then
        // moves. After a cut, or with no blend room, the join starts right at the last kept
        // keyframe.
        const bool holds = !cut && heldFromMs < cutMs && cutMs < firstMs;
        piece.joinStartMs = holds ? cutMs : heldFromMs;
    }
    m_pieces.push_back(piece);
}

bool ShowTimeline::evaluate(qint64 timeMs, JointAngleArray& angles, ServoPwmArray& pwm) const
{
    if (m_pieces.empty())
        return false;
    // The piece that has begun: its first keyframe lies before timeMs.
    const auto next = std::upper_bound(m_pieces.begin(), m_pieces.end(), timeMs,
                                       [](qint64 t, const Piece& p) { return t <= p.firstMs(); });
    // next is the first piece whose first keyframe lies at or after timeMs. At exactly that
    // keyframe the previous join has reached fraction 1, which gives the keyframe's pose.
    if (next == m_pieces.begin()) {
        const JointAngleArray& first = m_pieces.front().motion->keyframes.front().angles;
        blendPose(first, first, 0.0, "linear", angles, pwm);
        return true;
    }
    const Piece& piece = *(next - 1);
    if (timeMs <= piece.lastMs())
        return piece.motion->evaluate(int(timeMs - piece.originMs), angles, pwm);
    const JointAngleArray& held = piece.motion->keyframes[std::size_t(piece.lastKey)].angles;
    if (next == m_pieces.end()) {
        blendPose(held, held, 0.0, "linear", angles, pwm);
        return true;
    }
    // addPiece keeps joinStartMs before next's first keyframe, and timeMs lies past joinStartMs
    // here, so the denominator is positive and the fraction falls in (0, 1].
    const double fraction = timeMs <= next->joinStartMs
                                ? 0.0
                                : (double(timeMs) - double(next->joinStartMs)) /
                                      (double(next->firstMs()) - double(next->joinStartMs));
    blendPose(held, next->motion->keyframes.front().angles, fraction, next->joinEasing, angles,
              pwm);
    return true;
}

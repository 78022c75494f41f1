#pragma once

#include "motion/ShowMotions.h"
#include "robot/RobotTypes.h"

#include <QtGlobal>

#include <string>
#include <vector>

// A show played from its clips, as ShowMotions describes: each piece evaluates its own
// motion at its own time, joins blend between pieces. A baked show must play exactly so.
class ShowTimeline
{
public:
    explicit ShowTimeline(std::vector<ShowMotions::PreparedClip> clips);
    // Its pieces point into its own clips.
    ShowTimeline(const ShowTimeline&) = delete;
    ShowTimeline& operator=(const ShowTimeline&) = delete;

    // The limited pose at timeMs; false (and nothing set) for a show without clips.
    bool evaluate(qint64 timeMs, JointAngleArray& angles, ServoPwmArray& pwm) const;
    qint64 durationMs() const { return m_durationMs; }

private:
    struct Piece
    {
        const MotionSequence* motion = nullptr;
        qint64 originMs = 0;
        // Keyframes after this one were cut by a later piece.
        int lastKey = 0;
        // The join into this piece: the pose before it is held until joinStartMs.
        qint64 joinStartMs = 0;
        std::string joinEasing;

        qint64 keyTimeMs(int key) const;
        qint64 firstMs() const { return keyTimeMs(0); }
        qint64 lastMs() const { return keyTimeMs(lastKey); }
    };

    void addPiece(const MotionSequence& motion, qint64 originMs, int blendMs);

    std::vector<ShowMotions::PreparedClip> m_clips;
    std::vector<Piece> m_pieces;
    qint64 m_durationMs = 0;
};

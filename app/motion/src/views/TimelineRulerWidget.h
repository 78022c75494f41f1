#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

class TimelineTrackWidget;

// Time labels above the keyframe track, at the track's columns. The step grows with the
// shown window (10 ms up to minutes) so that neighbouring labels never touch.
class TimelineRulerWidget : public QWidget
{
    Q_OBJECT

public:
    struct Label
    {
        int timeMs = 0;
        QString text;
        QRect rect;
    };

    explicit TimelineRulerWidget(const TimelineTrackWidget* track, QWidget* parent = nullptr);

    // The labels as painted, left to right, each wholly inside the ruler.
    std::vector<Label> labels() const;
    // Time between neighbouring labels on the current window and width.
    int stepMs() const;
    static QString labelText(int timeMs, int stepMs);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Label> labelsEvery(int stepMs) const;
    bool fitsApart(const std::vector<Label>& labels) const;

    const TimelineTrackWidget* m_track;
};

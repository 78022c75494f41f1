#pragma once

#include "motion/Show.h"

#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QUndoStack;
class ShowTrackWidget;

// The "Show" tab: the show's clip track with its music under it, the clips in play order
// with the selected clip's start, repeat count, mirroring and blend time, and buttons for
// the show's file, its history, its preview and its bake. It changes nothing itself: it asks, and
// its owner shows the result through showShow.
class ShowEditorWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ShowEditorWidget(QUndoStack* history, QWidget* parent = nullptr);

    struct View
    {
        Show show;
        // Each clip's length on the track (all its repeats), in play order.
        std::vector<int> clipSpansMs;
        QString title;
        QString musicName;
        // The clip to select afterwards; -1 keeps the selection where it can.
        int selectedClip = -1;
    };
    void showShow(const View& view);
    int selectedClip() const;
    // The play button stops the preview while it plays; the track shows where it is.
    void setPreviewPlaying(bool playing);
    void showPreviewTime(int timeMs);

signals:
    void newShowRequested();
    void openShowRequested();
    void saveShowRequested();
    void saveShowAsRequested();
    void addClipRequested();
    void removeClipRequested(int index);
    void clipEdited(int index, const ShowClip& clip);
    void bakeRequested();
    // Play the show, or stop it while it plays.
    void playRequested();
    void musicRequested();
    void musicRemovalRequested();

private:
    void setupUi(QUndoStack* history);
    void showSelectedClip();
    void emitClipEdit();

    Show m_show;
    QLabel* m_title = nullptr;
    ShowTrackWidget* m_track = nullptr;
    QLabel* m_music = nullptr;
    QPushButton* m_removeMusic = nullptr;
    QListWidget* m_clips = nullptr;
    QSpinBox* m_start = nullptr;
    QSpinBox* m_repeat = nullptr;
    QCheckBox* m_mirrored = nullptr;
    QSpinBox* m_blend = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_bake = nullptr;
};

// The clips as blocks on a time line, each as long as its repeats.
class ShowTrackWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ShowTrackWidget(QWidget* parent = nullptr);
    void setClips(const Show& show, const std::vector<int>& spansMs, int selected);
    // Where the show's preview stands; none while it does not play.
    void setPlayhead(std::optional<int> timeMs);
    std::optional<int> playhead() const { return m_playheadMs; }
    QSize sizeHint() const override { return {260, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double pixelsPerMs() const;

    std::vector<std::pair<int, int>> m_spans;
    std::vector<QString> m_names;
    int m_selected = -1;
    std::optional<int> m_playheadMs;
};

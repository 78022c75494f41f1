/*
 * Builds the Show tab from plain Qt widgets and only ever emits requests; the owner answers by
 * calling showShow with a fresh View. showShow refills the clip list with its signals blocked,
 * then showSelectedClip loads the selected clip into the editors, also blocked, and gives the
 * track the new selection. A change in any editor goes to emitClipEdit, which emits the whole
 * edited clip. ShowTrackWidget draws each clip as a block scaled to the longest clip end, with an
 * optional playhead line on top.
 */
#include "views/ShowEditorWidget.h"

#include "views/StudioTheme.h"

#include "motion/ShowFile.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Milliseconds as seconds with two decimals: 1500 gives "1.50".
QString seconds(int ms)
{
    return QString::number(ms / 1000.0, 'f', 2);
}

// The file name up to its first dot, with empty sections skipped: "moves/wave.v2.motion" gives
// "wave", and ".hidden.motion" gives "hidden".
QString clipName(const ShowClip& clip)
{
    return QFileInfo(QString::fromStdString(clip.motion))
        .fileName()
        .section(QLatin1Char('.'), 0, 0, QString::SectionSkipEmpty);
}

// A clip at 1500 ms, repeated 3 times, mirrored, with a 250 ms blend reads "1.50 s  wave  ×3  ⇋
// mirrored  ↝ 0.25 s". A repeat of 1 and a blend of 0 add nothing.
QString clipText(const ShowClip& clip)
{
    QString text = QStringLiteral("%1 s  %2").arg(seconds(clip.startMs), clipName(clip));
    if (clip.repeat > 1)
        text += QStringLiteral("  ×%1").arg(clip.repeat);
    if (clip.mirrored)
        text += QStringLiteral("  ⇋ mirrored");
    if (clip.blendMs > 0)
        text += QStringLiteral("  ↝ %1 s").arg(seconds(clip.blendMs));
    return text;
}

QPushButton* button(const QString& text, const char* name, QWidget* parent)
{
    auto* made = new QPushButton(text, parent);
    made->setObjectName(QLatin1String(name));
    return made;
}

// With keyboard tracking off, typing "1500" emits valueChanged once, on Enter or loss of focus,
// rather than for every digit. That makes it one clip edit instead of four.
QSpinBox* spinBox(int low, int high, const QString& suffix, const char* name, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setSuffix(suffix);
    box->setObjectName(QLatin1String(name));
    box->setKeyboardTracking(false);
    return box;
}

} // namespace

// No row is current yet, so showSelectedClip disables the clip editors.
ShowEditorWidget::ShowEditorWidget(QUndoStack* history, QWidget* parent) : QWidget(parent)
{
    setupUi(history);
    showSelectedClip();
}

void ShowEditorWidget::setupUi(QUndoStack* history)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("showTitle"));
    layout->addWidget(m_title);

    auto* fileRow = new QHBoxLayout;
    // Each file button's clicked is connected straight to the matching signal of this widget.
    const std::pair<QPushButton*, void (ShowEditorWidget::*)()> fileButtons[] = {
        {button(tr("New"), "showNew", this), &ShowEditorWidget::newShowRequested},
        {button(tr("Open..."), "showOpen", this), &ShowEditorWidget::openShowRequested},
        {button(tr("Save"), "showSave", this), &ShowEditorWidget::saveShowRequested},
        {button(tr("Save As..."), "showSaveAs", this), &ShowEditorWidget::saveShowAsRequested}};
    for (const auto& [made, signal] : fileButtons) {
        connect(made, &QPushButton::clicked, this, signal);
        fileRow->addWidget(made);
    }
    layout->addLayout(fileRow);

    auto* historyRow = new QHBoxLayout;
    // The actions come from the owner's stack and keep their own text and enabled state up to
    // date.
    for (QAction* action : {history->createUndoAction(this, tr("Undo")),
                            history->createRedoAction(this, tr("Redo"))}) {
        auto* tool = new QToolButton(this);
        tool->setDefaultAction(action);
        // The object name is picked from the action's text, which starts with the prefix given
        // above.
        tool->setObjectName(action->text().startsWith(tr("Undo")) ? QStringLiteral("showUndo")
                                                                  : QStringLiteral("showRedo"));
        historyRow->addWidget(tool);
    }
    historyRow->addStretch();
    layout->addLayout(historyRow);

    m_track = new ShowTrackWidget(this);
    layout->addWidget(m_track);
    auto* musicRow = new QHBoxLayout;
    m_music = new QLabel(this);
    m_music->setTextFormat(Qt::PlainText);
    m_music->setObjectName(QStringLiteral("showMusic"));
    musicRow->addWidget(m_music, 1);
    auto* chooseMusic = button(tr("Music..."), "showChooseMusic", this);
    chooseMusic->setToolTip(tr("Choose the song under the show (WAV, FLAC, OGG or MP3)"));
    connect(chooseMusic, &QPushButton::clicked, this, &ShowEditorWidget::musicRequested);
    musicRow->addWidget(chooseMusic);
    m_removeMusic = button(tr("No Music"), "showRemoveMusic", this);
    connect(m_removeMusic, &QPushButton::clicked, this, &ShowEditorWidget::musicRemovalRequested);
    musicRow->addWidget(m_removeMusic);
    layout->addLayout(musicRow);

    m_clips = new QListWidget(this);
    m_clips->setObjectName(QStringLiteral("showClipList"));
    connect(m_clips, &QListWidget::currentRowChanged, this, &ShowEditorWidget::showSelectedClip);
    layout->addWidget(m_clips, 1);

    auto* form = new QFormLayout;
    m_start = spinBox(0, ShowFile::kMaxStartMs, tr(" ms"), "showClipStart", this);
    m_repeat = spinBox(1, ShowFile::kMaxRepeat, QStringLiteral(" ×"), "showClipRepeat", this);
    m_blend = spinBox(0, ShowFile::kMaxBlendMs, tr(" ms"), "showClipBlend", this);
    m_mirrored = new QCheckBox(tr("Mirrored (left ⇋ right)"), this);
    m_mirrored->setObjectName(QStringLiteral("showClipMirrored"));
    form->addRow(tr("Start:"), m_start);
    form->addRow(tr("Repeat:"), m_repeat);
    form->addRow(tr("Blend in:"), m_blend);
    form->addRow(m_mirrored);
    layout->addLayout(form);
    // Any editor change emits a complete edited clip built from all four editors.
    for (QSpinBox* box : {m_start, m_repeat, m_blend})
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this,
                &ShowEditorWidget::emitClipEdit);
    connect(m_mirrored, &QCheckBox::toggled, this, &ShowEditorWidget::emitClipEdit);

    auto* clipRow = new QHBoxLayout;
    auto* add = button(tr("+ Add Selected Motion"), "showAddClip", this);
    add->setToolTip(tr("Add the motion selected in the Motion Library after the last clip"));
    connect(add, &QPushButton::clicked, this, &ShowEditorWidget::addClipRequested);
    clipRow->addWidget(add);
    m_remove = button(tr("Remove"), "showRemoveClip", this);
    connect(m_remove, &QPushButton::clicked, this,
            [this] { emit removeClipRequested(selectedClip()); });
    clipRow->addWidget(m_remove);
    layout->addLayout(clipRow);
    auto* playRow = new QHBoxLayout;
    m_play = button(QString(), "showPlay", this);
    m_play->setToolTip(tr("Play the show with its music in the 3D view (not on the robot)"));
    connect(m_play, &QPushButton::clicked, this, &ShowEditorWidget::playRequested);
    playRow->addWidget(m_play);
    m_bake = button(tr("Bake to Motion"), "showBake", this);
    m_bake->setToolTip(tr("Turn the show into one motion in the editor, to export or save"));
    connect(m_bake, &QPushButton::clicked, this, &ShowEditorWidget::bakeRequested);
    playRow->addWidget(m_bake);
    layout->addLayout(playRow);
    // Gives the play button its first text.
    setPreviewPlaying(false);
}

void ShowEditorWidget::setPreviewPlaying(bool playing)
{
    m_play->setText(playing ? tr("⏹ Stop Show") : tr("▶ Play Show"));
    if (!playing)
        m_track->setPlayhead(std::nullopt);
}

void ShowEditorWidget::showPreviewTime(int timeMs)
{
    m_track->setPlayhead(timeMs);
}

void ShowEditorWidget::showShow(const View& view)
{
    // Taken before the list is cleared, which loses the current row.
    const int keep = view.selectedClip >= 0 ? view.selectedClip : selectedClip();
    m_show = view.show;
    m_title->setText(view.title);
    m_music->setText(view.musicName.isEmpty() ? tr("♪ (no music)")
                                              : tr("♪ %1").arg(view.musicName));
    m_removeMusic->setEnabled(!view.musicName.isEmpty());
    {
        // Blocked so that clearing and refilling do not call showSelectedClip against a half-built
        // list.
        const QSignalBlocker blocker(m_clips);
        m_clips->clear();
        for (const ShowClip& clip : m_show.clips)
            m_clips->addItem(clipText(clip));
        // Clamped to the last row: keep 4 with three clips selects row 2. With no clips the row is
        // -1, so nothing is selected.
        m_clips->setCurrentRow(std::min(keep, m_clips->count() - 1));
    }
    // Passing the spans makes the track rebuild its blocks for the new show.
    m_track->setClips(m_show, view.clipSpansMs, selectedClip());
    m_bake->setEnabled(!m_show.clips.empty());
    m_play->setEnabled(!m_show.clips.empty());
    // The list's signals were blocked, so the editors are refreshed here explicitly.
    showSelectedClip();
}

int ShowEditorWidget::selectedClip() const
{
    return m_clips->currentRow();
}

void ShowEditorWidget::showSelectedClip()
{
    const int index = selectedClip();
    // The row can be -1 or lie outside m_show, which disables every editor and the Remove button.
    const bool any = index >= 0 && index < int(m_show.clips.size());
    for (QWidget* editor :
         std::initializer_list<QWidget*>{m_start, m_repeat, m_blend, m_mirrored, m_remove})
        editor->setEnabled(any);
    if (!any)
        return;
    const ShowClip& clip = m_show.clips[std::size_t(index)];
    // Without these blockers, loading the values would run emitClipEdit and send the owner an edit
    // that only echoes the clip back.
    const QSignalBlocker blockers[] = {QSignalBlocker(m_start), QSignalBlocker(m_repeat),
                                       QSignalBlocker(m_blend), QSignalBlocker(m_mirrored)};
    m_start->setValue(clip.startMs);
    m_repeat->setValue(clip.repeat);
    m_blend->setValue(clip.blendMs);
    m_mirrored->setChecked(clip.mirrored);
    // Empty spans leave the blocks as they are and move only the highlight.
    m_track->setClips(m_show, {}, index);
}

void ShowEditorWidget::emitClipEdit()
{
    const int index = selectedClip();
    if (index < 0 || index >= int(m_show.clips.size()))
        return;
    // The clip is copied so that fields with no editor here, such as its motion path, carry over
    // unchanged.
    ShowClip clip = m_show.clips[std::size_t(index)];
    clip.startMs = m_start->value();
    clip.repeat = m_repeat->value();
    clip.blendMs = m_blend->value();
    clip.mirrored = m_mirrored->isChecked();
    emit clipEdited(index, clip);
}

ShowTrackWidget::ShowTrackWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("showTrack"));
    setMinimumHeight(40);
}

void ShowTrackWidget::setClips(const Show& show, const std::vector<int>& spansMs, int selected)
{
    m_selected = selected;
    // Without new spans (a selection change) the blocks stay as they are.
    if (!spansMs.empty() || show.clips.empty()) {
        m_spans.clear();
        m_names.clear();
        for (std::size_t i = 0; i < show.clips.size(); ++i) {
            m_spans.emplace_back(show.clips[i].startMs, i < spansMs.size() ? spansMs[i] : 0);
            m_names.push_back(clipName(show.clips[i]));
        }
    }
    update();
}

void ShowTrackWidget::setPlayhead(std::optional<int> timeMs)
{
    // The same position repaints nothing.
    if (timeMs == m_playheadMs)
        return;
    m_playheadMs = timeMs;
    update();
}

double ShowTrackWidget::pixelsPerMs() const
{
    // The time line spans at least 1000 ms, and 2 px are kept for the borders. A width of 262 with
    // clips ending at 5000 ms gives 260 / 5000 = 0.052 px per ms.
    int endMs = 1000;
    for (const auto& [start, span] : m_spans)
        endMs = std::max(endMs, start + span);
    return double(width() - 2) / endMs;
}

void ShowTrackWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const double scale = pixelsPerMs();
    for (std::size_t i = 0; i < m_spans.size(); ++i) {
        // Blocks are at least 3 px wide, so a clip with no span still shows.
        const QRectF block(1 + m_spans[i].first * scale, 4,
                           std::max(3.0, m_spans[i].second * scale), height() - 8);
        painter.fillRect(block, int(i) == m_selected ? palette().highlight() : palette().button());
        painter.setPen(palette().buttonText().color());
        painter.drawRect(block);
        painter.drawText(block.adjusted(3, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, m_names[i]);
    }
    if (!m_playheadMs)
        return;
    // The playhead uses the same scale and 1 px offset as the blocks.
    const double x = 1 + *m_playheadMs * scale;
    painter.setPen(QPen(StudioTheme::colour(StudioTheme::Colour::Playhead), 2));
    painter.drawLine(QPointF(x, 0), QPointF(x, height()));
}

/*
 * Lists the motions and shows that MotionLibrary has scanned, filtered by the search text, and
 * shows the details of the selected one. m_selectedPath is the selection, and it outlives list
 * rebuilds, filter changes and rescans. Each entry carries its file path in Qt::UserRole, and
 * selection, badges and details use it to find the library item through findItemByPath. refresh
 * rescans and then showLibrary rebuilds the list; selectFile and onItemSelectionChanged keep the
 * labels and buttons in step with the selection. Load, play, new and save only emit signals, while
 * Delete removes the file here and then refreshes.
 */
#include "views/MotionLibraryWidget.h"

#include "motion/MotionLibrary.h"
#include "views/PlainMessageBox.h"
#include "views/StudioTheme.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

const QString kNoSelectionName = QStringLiteral("<b>(No motion selected)</b>");

QString seconds(int ms)
{
    // Milliseconds shown as seconds with two decimals: 1234 gives "1.23", 0 gives "0.00".
    return QString::number(ms / 1000.0, 'f', 2);
}

QString origin(const MotionLibrary::MotionItem& item)
{
    // A show outranks a preset, and a preset outranks a user file; "hidden file" is only ever
    // added to user entries.
    if (item.isShow)
        return QStringLiteral("🎬 [Show]");
    if (item.isPreset)
        return QStringLiteral("📦 [Preset]");
    return item.isHidden ? QStringLiteral("👤 [User, hidden file]") : QStringLiteral("👤 [User]");
}

// The reason a file cannot be loaded stands in the list itself, wrapped to its width.
QString entryText(const MotionLibrary::MotionItem& item)
{
    // An unloadable file shows only its problem, with no timing. For shows, keyframeCount is
    // displayed as the number of clips.
    if (!item.problem.isEmpty())
        return QStringLiteral("%1 %2\n   ⚠ cannot be loaded: %3")
            .arg(origin(item), item.name, item.problem);
    if (item.isShow)
        return QStringLiteral("%1 %2\n   %3 clips")
            .arg(origin(item), item.name)
            .arg(item.keyframeCount);
    // For example, 2500 ms with 12 keyframes and looping gives "⏱ 2.50s  |  12 kf  |  🔁 Loop" on a
    // second line indented by three spaces.
    return QStringLiteral("%1 %2\n   ⏱ %3s  |  %4 kf  %5")
        .arg(origin(item), item.name, seconds(item.durationMs), QString::number(item.keyframeCount),
             item.loop ? QStringLiteral("|  🔁 Loop") : QString());
}

// A file that cannot be loaded is greyed out and says why in its tool tip.
void markUnloadable(QListWidgetItem* entry, const QString& problem)
{
    entry->setForeground(StudioTheme::colour(StudioTheme::Colour::UnloadableEntry));
    // Converting to rich text with normal white space lets a long problem wrap in the tool tip,
    // and characters from the file are escaped.
    entry->setToolTip(Qt::convertFromPlainText(problem, Qt::WhiteSpaceNormal));
}

QString withBadges(const QString& text, const QString& badges)
{
    // Empty badges add nothing; otherwise they form one more indented line under the entry.
    return badges.isEmpty() ? text : text + QStringLiteral("\n   ") + badges;
}

bool matchesFilter(const MotionLibrary::MotionItem& item, const QString& filter)
{
    // The filter must already be trimmed and lower-case, as showLibrary passes it; an empty filter
    // lets every item through.
    return filter.isEmpty() || item.name.toLower().contains(filter) ||
           item.description.toLower().contains(filter);
}

QPushButton* makeButton(const QString& text, const QString& toolTip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setToolTip(toolTip);
    return button;
}

} // namespace

MotionLibraryWidget::MotionLibraryWidget(QWidget* parent) : QWidget(parent)
{
    // setupUi must run first, because refresh reads m_filterEdit and fills m_list.
    setupUi();
    refresh();
}

void MotionLibraryWidget::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    auto* filterRow = new QHBoxLayout;
    m_filterEdit = new QLineEdit(this);
    m_filterEdit->setPlaceholderText(QStringLiteral("🔍 Filter motions..."));
    // The style's own clear button is a dark cross on the dark field: a light one instead.
    QIcon clearIcon(QStringLiteral(":/theme/clear.png"));
    clearIcon.addFile(QStringLiteral(":/theme/clear-disabled.png"), QSize(), QIcon::Disabled);
    QAction* clear = m_filterEdit->addAction(clearIcon, QLineEdit::TrailingPosition);
    clear->setToolTip(QStringLiteral("Clear the filter"));
    // Hidden while the field is empty; the next connection shows it as soon as text is typed.
    clear->setVisible(false);
    connect(clear, &QAction::triggered, m_filterEdit, &QLineEdit::clear);
    connect(m_filterEdit, &QLineEdit::textChanged, clear,
            [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    connect(m_filterEdit, &QLineEdit::textChanged, this, &MotionLibraryWidget::onSearchTextChanged);
    filterRow->addWidget(m_filterEdit);
    m_rescanBtn = makeButton(QStringLiteral("🔄"), QStringLiteral("Rescan motion folders"), this);
    m_rescanBtn->setFixedWidth(32);
    connect(m_rescanBtn, &QPushButton::clicked, this, &MotionLibraryWidget::onRescanBtnClicked);
    filterRow->addWidget(m_rescanBtn);
    layout->addLayout(filterRow);

    m_list = new QListWidget(this);
    m_list->setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::LibraryList));
    m_list->setWordWrap(true);
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            &MotionLibraryWidget::onItemSelectionChanged);
    connect(m_list, &QListWidget::itemDoubleClicked, this,
            &MotionLibraryWidget::onItemDoubleClicked);
    // Stretch factor 1 gives the list all the height the other rows leave free.
    layout->addWidget(m_list, 1);

    auto* details = new QGroupBox(QStringLiteral("Motion Details"), this);
    auto* detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(8, 8, 8, 8);
    detailsLayout->setSpacing(4);
    m_nameLabel = new QLabel(kNoSelectionName, details);
    m_nameLabel->setWordWrap(true);
    detailsLayout->addWidget(m_nameLabel);
    m_descriptionLabel = new QLabel(details);
    // Descriptions come from files, so they are shown as plain text; the name label stays rich
    // text and is escaped when it is set.
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    m_descriptionLabel->setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::LibraryDetail));
    m_descriptionLabel->setWordWrap(true);
    detailsLayout->addWidget(m_descriptionLabel);
    auto* infoRow = new QHBoxLayout;
    m_durationLabel = new QLabel(QStringLiteral("Duration: --"), details);
    m_durationLabel->setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::LibraryDuration));
    infoRow->addWidget(m_durationLabel);
    m_loopLabel = new QLabel(QStringLiteral("Loop: --"), details);
    m_loopLabel->setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::LibraryDetail));
    infoRow->addWidget(m_loopLabel);
    infoRow->addStretch();
    detailsLayout->addLayout(infoRow);
    layout->addWidget(details);

    auto* actionRow = new QHBoxLayout;
    m_loadBtn = makeButton(QStringLiteral("📂 Load"),
                           QStringLiteral("Load motion into the choreographer timeline"), this);
    // Load, Play and Delete remain disabled until onItemSelectionChanged finds a usable selection.
    m_loadBtn->setEnabled(false);
    connect(m_loadBtn, &QPushButton::clicked, this, &MotionLibraryWidget::onLoadBtnClicked);
    actionRow->addWidget(m_loadBtn);
    m_playBtn = makeButton(
        QStringLiteral("▶ Play on Robot"),
        QStringLiteral("Immediately stream and execute motion on physical robot via MQTT"), this);
    m_playBtn->setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::LibraryPlay));
    m_playBtn->setEnabled(false);
    connect(m_playBtn, &QPushButton::clicked, this, &MotionLibraryWidget::onPlayBtnClicked);
    actionRow->addWidget(m_playBtn);
    layout->addLayout(actionRow);

    auto* fileRow = new QHBoxLayout;
    m_newBtn = makeButton(QStringLiteral("+ New"),
                          QStringLiteral("Create a new blank motion sequence"), this);
    connect(m_newBtn, &QPushButton::clicked, this, &MotionLibraryWidget::onNewBtnClicked);
    fileRow->addWidget(m_newBtn);
    m_saveBtn = makeButton(QStringLiteral("💾 Save"),
                           QStringLiteral("Save current motion to library"), this);
    connect(m_saveBtn, &QPushButton::clicked, this, &MotionLibraryWidget::onSaveBtnClicked);
    fileRow->addWidget(m_saveBtn);
    m_deleteBtn = makeButton(QStringLiteral("🗑 Delete"),
                             QStringLiteral("Delete selected user motion"), this);
    m_deleteBtn->setEnabled(false);
    connect(m_deleteBtn, &QPushButton::clicked, this, &MotionLibraryWidget::onDeleteBtnClicked);
    fileRow->addWidget(m_deleteBtn);
    layout->addLayout(fileRow);
}

void MotionLibraryWidget::refresh()
{
    MotionLibrary::instance()->scan();
    showLibrary();
}

void MotionLibraryWidget::showLibrary()
{
    const MotionLibrary* library = MotionLibrary::instance();
    {
        // Rebuilding is not a user selection: the selected path and details stay as they are.
        const QSignalBlocker blocker(m_list);
        m_list->clear();
    }

    // Trimmed and lower-cased once here, as matchesFilter expects.
    const QString filter = m_filterEdit->text().trimmed().toLower();
    for (const MotionLibrary::MotionItem& item : library->items()) {
        if (!matchesFilter(item, filter))
            continue;
        auto* entry =
            new QListWidgetItem(withBadges(entryText(item), m_badges.value(item.filePath)), m_list);
        entry->setData(Qt::UserRole, item.filePath);
        if (!item.problem.isEmpty())
            markUnloadable(entry, item.problem);
    }

    // Only when nothing is selected does the first library item become selected, even if the
    // filter hides it. In that case selectFile returns false, but the path is still kept.
    if (!library->items().isEmpty() && m_selectedPath.isEmpty())
        selectFile(library->items().first().filePath);
    emit libraryShown();
}

void MotionLibraryWidget::setBadges(const QString& path, const QString& badges)
{
    // The badges are stored even when the path is not listed, so a later rebuild shows them. Entry
    // text is updated only while the library knows the item, because the loop stops at once when
    // item is null.
    m_badges.insert(path, badges);
    const MotionLibrary::MotionItem* item = MotionLibrary::instance()->findItemByPath(path);
    for (int i = 0; item && i < m_list->count(); ++i) {
        if (m_list->item(i)->data(Qt::UserRole).toString() == path)
            m_list->item(i)->setText(withBadges(entryText(*item), badges));
    }
}

bool MotionLibraryWidget::selectFile(const QString& path)
{
    // The path is kept even when the list does not show it, so a filtered-out file stays selected.
    m_selectedPath = path;
    QListWidgetItem* shown = nullptr;
    for (int i = 0; i < m_list->count() && !shown; ++i) {
        if (m_list->item(i)->data(Qt::UserRole).toString() == path)
            shown = m_list->item(i);
    }
    {
        // A file the list does not show leaves no other entry looking selected.
        const QSignalBlocker blocker(m_list);
        m_list->setCurrentItem(shown);
    }
    // Signals were blocked above, so the details are updated here exactly once, whether or not an
    // entry was found.
    onItemSelectionChanged();
    return shown != nullptr;
}

void MotionLibraryWidget::showNoSelection()
{
    m_selectedPath.clear();
    m_nameLabel->setText(kNoSelectionName);
    m_descriptionLabel->clear();
    m_durationLabel->setText(QStringLiteral("Duration: --"));
    m_loopLabel->setText(QStringLiteral("Loop: --"));
    m_loadBtn->setEnabled(false);
    m_playBtn->setEnabled(false);
    m_deleteBtn->setEnabled(false);
}

void MotionLibraryWidget::onItemSelectionChanged()
{
    QListWidgetItem* current = m_list->currentItem();
    // Without a current entry (the filter hides the selected file) the selected file
    // still counts as selected as long as the library knows it.
    const QString path = current ? current->data(Qt::UserRole).toString() : m_selectedPath;
    const MotionLibrary::MotionItem* item = MotionLibrary::instance()->findItemByPath(path);
    if (!current && !item) {
        showNoSelection();
        return;
    }
    m_selectedPath = path;
    if (!item)
        return;
    // Names and descriptions come from files: never markup.
    m_nameLabel->setText(QStringLiteral("<b>%1</b>").arg(item->name.toHtmlEscaped()));
    // Any non-preset item can be deleted, including shows and files that cannot be loaded.
    m_deleteBtn->setEnabled(!item->isPreset);
    if (!item->problem.isEmpty()) {
        // The name and Delete are already set above; showUnloadable then disables Load and Play
        // and replaces the details.
        showUnloadable(item->problem);
        return;
    }
    m_loadBtn->setEnabled(true);
    // A show can be loaded into the Show tab but not played on the robot.
    m_playBtn->setEnabled(!item->isShow);
    if (item->isShow) {
        m_descriptionLabel->setText(QStringLiteral("A show: Load opens it in the Show tab."));
        m_durationLabel->setText(QStringLiteral("Clips: %1").arg(item->keyframeCount));
        m_loopLabel->clear();
        return;
    }
    m_descriptionLabel->setText(item->description.isEmpty() ? QStringLiteral("(No description)")
                                                            : item->description);
    m_durationLabel->setText(QStringLiteral("Duration: %1s (%2 kf)")
                                 .arg(seconds(item->durationMs))
                                 .arg(item->keyframeCount));
    m_loopLabel->setText(item->loop ? QStringLiteral("Loop: 🔁 Yes")
                                    : QStringLiteral("Loop: ➡ Once"));
}

void MotionLibraryWidget::showUnloadable(const QString& problem)
{
    m_descriptionLabel->setText(QStringLiteral("Cannot be loaded: %1").arg(problem));
    m_durationLabel->setText(QStringLiteral("Duration: --"));
    m_loopLabel->setText(QStringLiteral("Loop: --"));
    m_loadBtn->setEnabled(false);
    m_playBtn->setEnabled(false);
}

// Every key typed filters what is known; parsing every file again is the rescan button's.
void MotionLibraryWidget::onSearchTextChanged(const QString&)
{
    showLibrary();
}

void MotionLibraryWidget::onItemDoubleClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    // A double click acts on the clicked entry directly, whatever the current selection was.
    m_selectedPath = item->data(Qt::UserRole).toString();
    onLoadBtnClicked();
}

void MotionLibraryWidget::onLoadBtnClicked()
{
    if (m_selectedPath.isEmpty())
        return;
    const MotionLibrary::MotionItem* item =
        MotionLibrary::instance()->findItemByPath(m_selectedPath);
    // A path the library does not know is treated as a motion, not a show.
    if (item && item->isShow)
        emit showOpenRequested(m_selectedPath);
    else
        emit motionLoadRequested(m_selectedPath);
}

void MotionLibraryWidget::onPlayBtnClicked()
{
    if (!m_selectedPath.isEmpty())
        emit motionPlayOnRobotRequested(m_selectedPath);
}

void MotionLibraryWidget::onNewBtnClicked()
{
    emit newMotionRequested();
}

void MotionLibraryWidget::onSaveBtnClicked()
{
    emit saveMotionRequested();
}

void MotionLibraryWidget::onDeleteBtnClicked()
{
    if (m_selectedPath.isEmpty())
        return;
    const MotionLibrary::MotionItem* item =
        MotionLibrary::instance()->findItemByPath(m_selectedPath);
    // An item the library no longer knows gets the same refusal as a preset.
    if (!item || item->isPreset) {
        QMessageBox::information(this, QStringLiteral("Cannot Delete"),
                                 QStringLiteral("Bundled presets cannot be deleted."),
                                 QMessageBox::Ok);
        return;
    }
    const QMessageBox::StandardButton answer = PlainMessageBox::question(
        this, QStringLiteral("Confirm Delete"),
        QStringLiteral("Are you sure you want to delete motion:\n'%1'?").arg(item->name));
    if (answer != QMessageBox::Yes)
        return;
    // A deleted file must not stay selected with its stale details and enabled buttons;
    // the refresh then falls back to the first motion.
    if (MotionLibrary::instance()->deleteMotion(m_selectedPath))
        m_selectedPath.clear();
    // The rescan drops the deleted file from the list and, with the path cleared, selects the
    // first motion.
    refresh();
}

void MotionLibraryWidget::onRescanBtnClicked()
{
    refresh();
}

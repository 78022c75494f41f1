/*
 * Tests the motion library panel against the real MotionLibrary singleton: the bundled presets and
 * a user folder holding three written motions. SetUpTestSuite registers the preset resources and
 * initialises the library once. Each SetUp then rewrites the user folder and builds a shown panel.
 * It finds the panel's list, filter, buttons and labels by type, and its buttons by their text.
 * The tests type, click and call slots on the panel. They compare what it lists and shows with the
 * library's items, and they check emitted signals, confirmation boxes and the files on disk.
 */
#include "MessageBoxAnswer.h"
#include "QtPrinters.h"
#include "ShownText.h"

#include "motion/MotionLibrary.h"
#include "motion/MotionSequence.h"
#include "views/MotionLibraryWidget.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// Q_INIT_RESOURCE declares a function, so Qt requires it to be used outside any namespace; that is
// why this helper sits above the anonymous namespace.
static void loadBundledPresets()
{
    // Registers the compiled resource that supplies the bundled presets, which the failure message
    // in the first test names as :/motions.
    Q_INIT_RESOURCE(motion_resources);
}

namespace {

// One motion the fixture writes into the user folder. The same fields feed both the file and the
// entry and details text the tests expect.
struct UserMotion
{
    const char* file;
    const char* name;
    const char* description;
    int durationMs;
    int keyframes;
    bool loop;
};

// The three motions cover a non-looping one, a looping one and one with an empty description,
// which the details show as "(No description)". Durations are chosen to give two-decimal seconds,
// e.g. 2800 ms shows as 2.80s.
const UserMotion kUserMotions[] = {
    {"spin_kick.kmo.json", "Spin Kick", "Fast turn on one leg", 2800, 7, false},
    {"hello.kmo.json", "Wave Hello", "A friendly greeting", 1500, 3, true},
    {"quiet.kmo.json", "Quiet Stand", "", 1000, 2, false},
};

// Absolute path inside the library's user folder. This is the same form the list stores under
// Qt::UserRole, so entries can be matched by plain string equality.
QString userPath(const char* file)
{
    return QDir(MotionLibrary::instance()->defaultUserDir()).absoluteFilePath(QLatin1String(file));
}

// Keyframes are spaced by integer division. For 2800 ms and 7 keyframes that gives 0, 400, …,
// 2400, and for 1500 ms and 3 keyframes 0, 500, 1000, so every keyframe lies before durationMs.
// The ASSERT returns only from this helper, but the fatal failure still fails the test.
void writeUserMotion(const UserMotion& m)
{
    MotionSequence seq;
    seq.name = m.name;
    seq.description = m.description;
    seq.durationMs = m.durationMs;
    seq.loop = m.loop;
    for (int i = 0; i < m.keyframes; ++i)
        seq.addKeyframe(i * m.durationMs / m.keyframes, JointAngleArray{});
    ASSERT_TRUE(seq.saveToFile(userPath(m.file).toStdString()));
}

// Builds an entry's two lines: kind and name, then an indented line with seconds, keyframe count
// and, only when looping, the loop marker. A non-looping entry keeps the two trailing spaces after
// "kf", as the literal case for Spin Kick shows.
QString expectedEntryText(const QString& kind, const QString& name, const QString& seconds,
                          int keyframes, bool loop)
{
    return kind + QLatin1Char(' ') + name + QStringLiteral("\n   ⏱ ") + seconds +
           QStringLiteral("s  |  ") + QString::number(keyframes) + QStringLiteral(" kf  ") +
           (loop ? QStringLiteral("|  🔁 Loop") : QString());
}

class LibraryPanelTest : public ::testing::Test
{
protected:
    // Runs once before any test in the suite: the resource must be registered before init() so the
    // presets are among the library's items.
    static void SetUpTestSuite()
    {
        loadBundledPresets();
        MotionLibrary::instance()->init();
    }

    // Removing and recreating the folder gives each test exactly the three written motions,
    // whatever an earlier test deleted or added. The panel is built only after the files exist, so
    // its first read includes them.
    void SetUp() override
    {
        QDir(MotionLibrary::instance()->defaultUserDir()).removeRecursively();
        QDir().mkpath(MotionLibrary::instance()->defaultUserDir());
        for (const UserMotion& m : kUserMotions)
            writeUserMotion(m);
        panel = std::make_unique<MotionLibraryWidget>();
        // Fixed size, because the unloadable-file test measures whether entry text fits the item
        // box at this width.
        panel->resize(360, 700);
        panel->show();
        // Waiting for exposure gives the list real geometry, so visualItemRect and simulated
        // clicks land on the intended item.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        list = panel->findChild<QListWidget*>();
        filter = panel->findChild<QLineEdit*>();
        // Buttons are keyed by their exact text, emoji included. Two buttons with the same text
        // would share a key, and a renamed one would change its key, so either breaks the count of
        // six checked below.
        for (QPushButton* b : panel->findChildren<QPushButton*>())
            buttons[b->text()] = b;
        // The label pointers are collected once; labelTexts reads their current text on each call,
        // so it reflects details updated by later selections.
        for (QLabel* l : panel->findChildren<QLabel*>())
            labels.push_back(l);
        ASSERT_TRUE(list && filter);
        ASSERT_EQ(buttons.size(), 6);
    }

    // Returns null when no button has this text, since QMap::value gives a default-constructed
    // pointer.
    QPushButton* button(const char* text) const { return buttons.value(QString::fromUtf8(text)); }

    // Linear search by stored path. Null means the entry is filtered out, deleted or never listed,
    // and several tests rely on that to prove absence.
    QListWidgetItem* entryFor(const QString& path) const
    {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString() == path)
                return list->item(i);
        return nullptr;
    }

    // Scrolling first matters: an item outside the viewport has a visual rect the click would
    // miss.
    void clickEntry(const QString& path)
    {
        QListWidgetItem* entry = entryFor(path);
        ASSERT_NE(entry, nullptr);
        list->scrollToItem(entry);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(entry).center());
    }

    QStringList labelTexts() const
    {
        QStringList texts;
        for (QLabel* l : labels)
            texts << l->text();
        return texts;
    }

    // Walks the library's items in order and returns the first flagged as a preset, or null when
    // no preset was loaded.
    const MotionLibrary::MotionItem* firstPreset() const
    {
        for (const auto& item : MotionLibrary::instance()->items())
            if (item.isPreset)
                return &item;
        return nullptr;
    }

    std::unique_ptr<MotionLibraryWidget> panel;
    QListWidget* list = nullptr;
    QLineEdit* filter = nullptr;
    QMap<QString, QPushButton*> buttons;
    QList<QLabel*> labels;
};

TEST_F(LibraryPanelTest, ListsEveryMotionWithItsSummary)
{
    const auto& items = MotionLibrary::instance()->items();
    ASSERT_EQ(list->count(), items.size());
    ASSERT_NE(firstPreset(), nullptr) << "bundled presets missing from :/motions";
    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].filePath.toStdString());
        EXPECT_EQ(list->item(i)->data(Qt::UserRole).toString(), items[i].filePath);
        // The duration is shown in seconds with two decimals, so 1500 ms becomes "1.50".
        EXPECT_EQ(list->item(i)->text(),
                  expectedEntryText(items[i].isPreset ? "📦 [Preset]" : "👤 [User]", items[i].name,
                                    QString::number(items[i].durationMs / 1000.0, 'f', 2),
                                    items[i].keyframeCount, items[i].loop));
    }
    // The written motions, spelled out.
    const struct
    {
        const char* file;
        const char* text;
    } cases[] = {
        {"spin_kick.kmo.json", "👤 [User] Spin Kick\n   ⏱ 2.80s  |  7 kf  "},
        {"hello.kmo.json", "👤 [User] Wave Hello\n   ⏱ 1.50s  |  3 kf  |  🔁 Loop"},
    };
    for (const auto& c : cases) {
        QListWidgetItem* entry = entryFor(userPath(c.file));
        ASSERT_NE(entry, nullptr) << c.file;
        EXPECT_EQ(entry->text(), QString::fromUtf8(c.text));
    }
    // The first library motion is selected at start.
    EXPECT_EQ(panel->selectedFilePath(), items.first().filePath);
    // The selected motion's name appears in one label wrapped in bold tags.
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("<b>%1</b>").arg(items.first().name)));
}

TEST_F(LibraryPanelTest, FilterMatchesNameOrDescriptionInAnyCase)
{
    const struct
    {
        const char* typed;
        const char* needle;                 // what the typed filter means: trimmed, any case
        std::vector<const char*> userFiles; // the written motions it must show
    } cases[] = {
        {"  SPIN ", "spin", {"spin_kick.kmo.json"}},
        {"Greeting", "greeting", {"hello.kmo.json"}},
        {"quIET", "quiet", {"quiet.kmo.json"}},
        {"zzz-nothing", "zzz-nothing", {}},
    };
    // Clearing before typing makes every case start from an empty filter, since keyClicks appends
    // to what is there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        filter->clear();
        QTest::keyClicks(filter, QString::fromLatin1(c.typed));
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->data(Qt::UserRole).toString();
        // The expected list is derived from all library items, so presets that happen to match
        // count too. For example, "  SPIN " becomes the needle "spin" and matches the name "Spin
        // Kick", while "Greeting" only matches Wave Hello's description.
        QStringList expected;
        for (const auto& item : MotionLibrary::instance()->items())
            if (item.name.contains(QLatin1String(c.needle), Qt::CaseInsensitive) ||
                item.description.contains(QLatin1String(c.needle), Qt::CaseInsensitive))
                expected << item.filePath;
        EXPECT_EQ(shown, expected);
        // A separate check of the written files by name, so a mistaken expected list built from
        // the library cannot hide a wrong result.
        for (const UserMotion& m : kUserMotions) {
            const bool wanted =
                std::find_if(c.userFiles.begin(), c.userFiles.end(), [&](const char* f) {
                    return QLatin1String(f) == QLatin1String(m.file);
                }) != c.userFiles.end();
            EXPECT_EQ(shown.contains(userPath(m.file)), wanted) << m.file;
        }
    }
    // An empty filter brings back every library item.
    filter->clear();
    EXPECT_EQ(list->count(), MotionLibrary::instance()->items().size());
}

// Typing filters the motions already read; only the rescan button reads the folders again,
// so a keystroke costs no file parsing however large the library.
TEST_F(LibraryPanelTest, TypingFiltersWhatWasScannedAndRescanReadsTheFolders)
{
    // Written after the panel has read the folder. Its name matches "spin", so its absence from
    // the filtered list shows typing does not read the folder again.
    const UserMotion late{"late.kmo.json", "Spin Late", "", 1000, 2, false};
    writeUserMotion(late);
    QTest::keyClicks(filter, QStringLiteral("spin"));
    EXPECT_NE(entryFor(userPath("spin_kick.kmo.json")), nullptr);
    EXPECT_EQ(entryFor(userPath(late.file)), nullptr);

    // The rescan button, found by its emoji text.
    QTest::mouseClick(button("🔄"), Qt::LeftButton);
    EXPECT_NE(entryFor(userPath("spin_kick.kmo.json")), nullptr);
    EXPECT_NE(entryFor(userPath(late.file)), nullptr);
}

TEST_F(LibraryPanelTest, EmptyFilterResultStillSelectsFirstMotion)
{
    QTest::keyClicks(filter, QStringLiteral("zzz-nothing"));
    ASSERT_EQ(list->count(), 0);
    // Forget the selection: an unknown path shows the empty details.
    panel->selectFile(QStringLiteral("/no/such/motion.kmo.json"));
    EXPECT_TRUE(panel->selectedFilePath().isEmpty());
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("<b>(No motion selected)</b>")));
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("Duration: --")));
    EXPECT_FALSE(button("📂 Load")->isEnabled());

    // The filter still holds "zzz-nothing", so the list stays empty, yet rescanning selects the
    // library's first motion and re-enables Load.
    QTest::mouseClick(button("🔄"), Qt::LeftButton);
    const MotionLibrary::MotionItem& first = MotionLibrary::instance()->items().first();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(panel->selectedFilePath(), first.filePath);
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("<b>%1</b>").arg(first.name)));
    EXPECT_TRUE(button("📂 Load")->isEnabled());
}

TEST_F(LibraryPanelTest, SelectionShowsDetailsAndEnablesButtons)
{
    const struct
    {
        const char* file;
        const char* name;
        const char* description;
        const char* duration;
        const char* loop;
    } cases[] = {
        {"spin_kick.kmo.json", "<b>Spin Kick</b>", "Fast turn on one leg", "Duration: 2.80s (7 kf)",
         "Loop: ➡ Once"},
        {"hello.kmo.json", "<b>Wave Hello</b>", "A friendly greeting", "Duration: 1.50s (3 kf)",
         "Loop: 🔁 Yes"},
        {"quiet.kmo.json", "<b>Quiet Stand</b>", "(No description)", "Duration: 1.00s (2 kf)",
         "Loop: ➡ Once"},
    };
    // Each user motion is selected by a real click on its entry, and all three action buttons must
    // come on for it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        clickEntry(userPath(c.file));
        EXPECT_EQ(panel->selectedFilePath(), userPath(c.file));
        const QStringList texts = labelTexts();
        for (const char* expected : {c.name, c.description, c.duration, c.loop})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
        EXPECT_TRUE(button("📂 Load")->isEnabled());
        EXPECT_TRUE(button("▶ Play on Robot")->isEnabled());
        EXPECT_TRUE(button("🗑 Delete")->isEnabled());
    }
    // A preset can be loaded but not deleted, so Delete must stay off when one is selected.
    const MotionLibrary::MotionItem* preset = firstPreset();
    ASSERT_NE(preset, nullptr);
    clickEntry(preset->filePath);
    EXPECT_TRUE(button("📂 Load")->isEnabled());
    EXPECT_FALSE(button("🗑 Delete")->isEnabled());
}

TEST_F(LibraryPanelTest, ButtonsAndDoubleClickBecomeRequests)
{
    const QString path = userPath("hello.kmo.json");
    QSignalSpy loadSpy(panel.get(), &MotionLibraryWidget::motionLoadRequested);
    QSignalSpy playSpy(panel.get(), &MotionLibraryWidget::motionPlayOnRobotRequested);
    QSignalSpy newSpy(panel.get(), &MotionLibraryWidget::newMotionRequested);
    QSignalSpy saveSpy(panel.get(), &MotionLibraryWidget::saveMotionRequested);

    clickEntry(path);
    QTest::mouseClick(button("📂 Load"), Qt::LeftButton);
    QTest::mouseClick(button("▶ Play on Robot"), Qt::LeftButton);
    QTest::mouseClick(button("+ New"), Qt::LeftButton);
    QTest::mouseClick(button("💾 Save"), Qt::LeftButton);
    ASSERT_EQ(loadSpy.count(), 1);
    // Each request carries the selected entry's path as its first argument.
    EXPECT_EQ(loadSpy[0][0].toString(), path);
    ASSERT_EQ(playSpy.count(), 1);
    EXPECT_EQ(playSpy[0][0].toString(), path);
    EXPECT_EQ(newSpy.count(), 1);
    EXPECT_EQ(saveSpy.count(), 1);

    const QString other = userPath("spin_kick.kmo.json");
    QListWidgetItem* entry = entryFor(other);
    ASSERT_NE(entry, nullptr);
    // A single click, then a double click at the same point. The load request from the double
    // click must carry the new entry's path, and the selection must follow it.
    const QPoint centre = list->visualItemRect(entry).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(loadSpy.last()[0].toString(), other);
    EXPECT_EQ(panel->selectedFilePath(), other);
}

TEST_F(LibraryPanelTest, DeleteAsksAndOnlyYesDeletes)
{
    const QString path = userPath("spin_kick.kmo.json");
    clickEntry(path);

    const struct
    {
        QMessageBox::StandardButton answer;
        bool deleted;
    } cases[] = {{QMessageBox::No, false}, {QMessageBox::Yes, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deleted);
        MessageBoxAnswer box(c.answer);
        QTest::mouseClick(button("🗑 Delete"), Qt::LeftButton);
        ASSERT_TRUE(box.seen());
        EXPECT_EQ(box.title(), QStringLiteral("Confirm Delete"));
        EXPECT_EQ(box.text(),
                  QStringLiteral("Are you sure you want to delete motion:\n'Spin Kick'?"));
        // The box offers exactly Yes and No, compared as integers of the button flags.
        EXPECT_EQ(int(box.buttons()), int(QMessageBox::Yes | QMessageBox::No));
        EXPECT_EQ(QFile::exists(path), !c.deleted);
        EXPECT_EQ(entryFor(path) == nullptr, c.deleted);
    }
    // The deleted motion does not linger as the selection.
    EXPECT_NE(panel->selectedFilePath(), path);
    // Some other motion becomes selected rather than none.
    EXPECT_FALSE(panel->selectedFilePath().isEmpty());
    EXPECT_FALSE(labelTexts().contains(QStringLiteral("<b>Spin Kick</b>")));
}

TEST_F(LibraryPanelTest, PresetsAreRefused)
{
    const MotionLibrary::MotionItem* preset = firstPreset();
    ASSERT_NE(preset, nullptr);
    const QString path = preset->filePath;
    const int before = MotionLibrary::instance()->items().size();
    clickEntry(path);
    EXPECT_FALSE(button("🗑 Delete")->isEnabled());

    MessageBoxAnswer box(QMessageBox::Ok);
    // Calling the slot directly skips the disabled button, showing that the refusal does not
    // depend on the button state alone.
    panel->onDeleteBtnClicked();
    ASSERT_TRUE(box.seen());
    EXPECT_EQ(box.title(), QStringLiteral("Cannot Delete"));
    EXPECT_EQ(box.text(), QStringLiteral("Bundled presets cannot be deleted."));
    EXPECT_EQ(int(box.buttons()), int(QMessageBox::Ok));
    EXPECT_NE(MotionLibrary::instance()->findItemByPath(path), nullptr);
    // The item count is unchanged, so the preset was not removed from the library.
    EXPECT_EQ(MotionLibrary::instance()->items().size(), before);
}

// A motion from someone else may carry markup in its name and description: every place
// that shows them shows the text itself.
TEST_F(LibraryPanelTest, NamesAndDescriptionsFromFilesAreShownAsPlainText)
{
    const QString name = QStringLiteral("<h1>Big</h1><img src=\"x.png\">");
    const QString description = QStringLiteral("<b>bold</b> & <i>italic</i>");
    MotionSequence seq;
    seq.name = name.toStdString();
    seq.description = description.toStdString();
    seq.addKeyframe(0, JointAngleArray{});
    const QString path = userPath("markup.kmo.json");
    ASSERT_TRUE(seq.saveToFile(path.toStdString()));
    // The file was written after the panel's last read, so it only appears after this refresh.
    panel->refresh();
    clickEntry(path);

    QStringList shown;
    for (QLabel* l : labels)
        shown << shownText(l);
    EXPECT_TRUE(shown.contains(name)) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown.contains(description)) << shown.join(QLatin1Char('|')).toStdString();

    // Answering No keeps the file, as checked at the end.
    MessageBoxAnswer box(QMessageBox::No);
    QTest::mouseClick(button("🗑 Delete"), Qt::LeftButton);
    ASSERT_TRUE(box.seen());
    EXPECT_EQ(box.shownText(),
              QStringLiteral("Are you sure you want to delete motion:\n'%1'?").arg(name));
    EXPECT_TRUE(QFile::exists(path));
}

// A file that cannot be loaded does not vanish: it is listed greyed out with the reason,
// and only deleting it is offered.
TEST_F(LibraryPanelTest, UnloadableFilesAreListedGreyedOutWithTheReason)
{
    const struct
    {
        const char* file;
        QByteArray text;
        const char* reason;
    } cases[] = {
        {"truncated.kmo.json", "{\"name\": \"half", "not valid JSON: "},
        {"binary.kmo.json", QByteArray("\x00\x01\xff\xfe", 4), "not valid JSON: "},
        {"shape.kmo.json", "{\"keyframes\": {\"0\": 1}}", "\"keyframes\" is not a list"},
    };
    // Raw bytes go straight to disk, without going through MotionSequence, so the loader sees
    // exactly these contents; each QFile flushes and closes as it leaves the loop body.
    for (const auto& c : cases) {
        QFile file(userPath(c.file));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
    }
    // Rereads the folder so the three broken files join the list.
    panel->refresh();
    const QListWidgetItem* good = entryFor(userPath("hello.kmo.json"));
    ASSERT_NE(good, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QListWidgetItem* entry = entryFor(userPath(c.file));
        ASSERT_NE(entry, nullptr);
        const QColor colour = entry->foreground().color();
        EXPECT_TRUE(entry->data(Qt::ForegroundRole).isValid());
        EXPECT_FALSE(good->data(Qt::ForegroundRole).isValid());
        // The colour must be grey: its largest and smallest channels may differ by at most 16. For
        // example, (128,128,128) passes and (200,120,120), with a spread of 80, fails.
        EXPECT_LE(std::max({colour.red(), colour.green(), colour.blue()}) -
                      std::min({colour.red(), colour.green(), colour.blue()}),
                  16)
            << "not grey";
        EXPECT_TRUE(shownText(entry->toolTip(), Qt::AutoText).startsWith(c.reason))
            << entry->toolTip().toStdString();
        // Readable in the list itself, not only in the tool tip: the whole text, reason
        // included, fits the entry's box at the panel's width (the list's padding aside).
        EXPECT_TRUE(entry->text().contains(QString::fromUtf8(c.reason)));
        list->scrollToItem(entry);
        const QRect box = list->visualItemRect(entry);
        // The huge height leaves only the width to constrain wrapping. 16 pixels are taken off the
        // width for the list's padding, and the wrapped height must fit the item's box.
        const QRect needed = list->fontMetrics().boundingRect(QRect(0, 0, box.width() - 16, 100000),
                                                              Qt::TextWordWrap, entry->text());
        EXPECT_LE(needed.height(), box.height()) << entry->text().toStdString();

        // A broken file offers only Delete; Load and Play stay off.
        clickEntry(userPath(c.file));
        EXPECT_FALSE(button("📂 Load")->isEnabled());
        EXPECT_FALSE(button("▶ Play on Robot")->isEnabled());
        EXPECT_TRUE(button("🗑 Delete")->isEnabled());
        bool reasonShown = false;
        for (QLabel* l : labels)
            reasonShown = reasonShown || shownText(l).contains(QString::fromUtf8(c.reason));
        EXPECT_TRUE(reasonShown);
    }
}

// A hidden file that loads is still listed, but marked as hidden and after every other
// motion, so it is not mistaken for the first ordinary one.
TEST_F(LibraryPanelTest, HiddenFilesAreMarkedAndListedLast)
{
    // The display name and file name both start with "Aaa", so its place at the end cannot come
    // from a name that sorts late.
    MotionSequence hidden = MotionSequence::createDefaultStandby();
    hidden.name = "Aaa Hidden";
    ASSERT_TRUE(hidden.saveToFile(userPath(".aaa_hidden.kmo.json").toStdString()));
    panel->refresh();
    // At least one other entry must exist, so being last says something about the hidden file.
    ASSERT_GE(list->count(), 2);
    const QListWidgetItem* last = list->item(list->count() - 1);
    EXPECT_EQ(last->data(Qt::UserRole).toString(), userPath(".aaa_hidden.kmo.json"));
    EXPECT_TRUE(last->text().startsWith(QStringLiteral("👤 [User, hidden file] Aaa Hidden")))
        << last->text().toStdString();
    // Only the hidden file's entry carries the word "hidden".
    for (int i = 0; i + 1 < list->count(); ++i)
        EXPECT_FALSE(list->item(i)->text().contains(QStringLiteral("hidden"))) << i;
}

} // namespace

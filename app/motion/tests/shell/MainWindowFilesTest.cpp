// The motion's files as a user handles them: the File menu and its keys, the recent files,
// naming a motion before its first save, the motion's properties, and files named on the
// command line or dropped onto the window.

#include "FileDialogAnswer.h"
#include "InputDialogAnswer.h"
#include "MessageBoxAnswer.h"
#include "MosquittoBroker.h"
#include "MotionEditorDriver.h"
#include "NextModal.h"
#include "StudioTestSupport.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "motion/MotionSequence.h"
#include "shell/StudioApplication.h"
#include "views/MotionDocument.h"
#include "views/MotionLibraryWidget.h"
#include "views/MotionPropertiesDialog.h"
#include "views/TimelineWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

// Two keyframes, as a motion is once it went through a file.
MotionSequence sampleMotion(const std::string& name, int durationMs)
{
    // Built in memory, then passed through toJson and fromJson, so the result matches what loading
    // its file gives and compares with what the window shows. The pose starts all zero; the
    // closing keyframe at durationMs sets index 4 to 0.3 and index 11 to -0.2.
    MotionSequence motion;
    motion.name = name;
    motion.description = "Written for the file tests";
    motion.durationMs = durationMs;
    JointAngleArray pose{};
    motion.addKeyframe(0, pose, "linear");
    pose[4] = 0.3;
    pose[11] = -0.2;
    motion.addKeyframe(durationMs, pose, "cubic_in");
    MotionSequence stored;
    stored.fromJson(motion.toJson());
    return stored;
}

// Renders the file's motion with jsonText, the form the window's motion is compared in; a file
// that does not load gives a marker naming the path, so a failed comparison says which file it
// was.
std::string savedJson(const QString& path)
{
    MotionSequence saved;
    if (!saved.loadFromFile(path.toStdString()))
        return "<no motion in " + path.toStdString() + ">";
    return jsonText(saved);
}

// Returns the path so a caller can write a file and keep its name in one expression; a failed save
// is a non-fatal failure carrying the path.
QString write(const MotionSequence& motion, const QString& path)
{
    EXPECT_TRUE(motion.saveToFile(path.toStdString())) << path.toStdString();
    return path;
}

// One line of the Recent Files submenu: its text, the path stored in the action's data, and
// whether it can be picked. operator== and PrintTo let EXPECT_EQ compare whole lists and print
// them on failure.
struct RecentEntry
{
    QString text;
    QString path;
    bool enabled = false;

    bool operator==(const RecentEntry& other) const
    {
        return text == other.text && path == other.path && enabled == other.enabled;
    }
};

void PrintTo(const RecentEntry& entry, std::ostream* out)
{
    *out << entry.text.toStdString() << " -> " << entry.path.toStdString()
         << (entry.enabled ? "" : " (greyed)");
}

// The entry expected at a position: listed(1, the path of recent_9.kmo.json) gives the text "&1
// recent_9.kmo.json" with that path, enabled unless told otherwise.
RecentEntry listed(int number, const QString& path, bool enabled = true)
{
    return {QStringLiteral("&%1 %2").arg(number).arg(QFileInfo(path).fileName()), path, enabled};
}

// One studio window, driven through its menus, keys and dialogs.
class FilesWindow : public Editor
{
public:
    MainWindow& window() { return studio.window(); }
    MotionDocument& document() { return *window().findChild<MotionDocument*>(); }
    MotionLibraryWidget* library() { return window().findChild<MotionLibraryWidget*>(); }

    QMenu* menu(const QString& title) { return studio.menu(title); }
    QAction* action(const QString& menuTitle, const QString& text)
    {
        return studio.menuAction(menuTitle, text);
    }

    // The recent files as the submenu shows them when it opens.
    std::vector<RecentEntry> recentEntries()
    {
        QMenu* recent = recentMenu();
        // Emitting aboutToShow lets whatever the submenu does as it opens run before its actions
        // are read.
        emit recent->aboutToShow();
        std::vector<RecentEntry> entries;
        for (QAction* action : recent->actions()) {
            // Only actions carrying a path are kept, which leaves out separators and the Clear
            // Recent Files entry.
            if (!action->data().toString().isEmpty())
                entries.push_back({action->text(), action->data().toString(), action->isEnabled()});
        }
        return entries;
    }

    // Scrub, pose one joint, add a keyframe: the motion now has unsaved work.
    void addKeyframe(int timeMs, int channel, int sliderValue)
    {
        studio.timeline()->findChild<QSlider*>()->setValue(timeMs);
        studio.jointSlider(channel)->setValue(sliderValue);
        studio.click(QStringLiteral("+ Add Keyframe"));
    }

    bool loopBoxChecked() { return studio.timelineCheck(QStringLiteral("🔁 Loop"))->isChecked(); }
};

// What to do with the next Motion Properties dialog: the fields to change, then OK or Cancel.
struct PropertiesInput
{
    // An unset field keeps what the dialog offered; accept false answers with Cancel.
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<bool> loop;
    bool accept = true;
};

// What that dialog offered, and whether OK could be pressed once it was filled in.
struct PropertiesOffer
{
    QString name;
    QString description;
    bool loop = false;
    bool okEnabled = false;
};

NextModal<MotionPropertiesDialog> answerProperties(const PropertiesInput& input,
                                                   PropertiesOffer& offer)
{
    // The lambda copies the input but holds the offer by reference, so the offer must outlive the
    // returned NextModal. Offered values are read before any field changes; OK's state is read
    // after filling in, and OK is clicked only when asked for and enabled, otherwise the dialog is
    // rejected, so a blank name with accept set ends as a cancel with okEnabled false.
    return NextModal<MotionPropertiesDialog>([input, &offer](MotionPropertiesDialog* dialog) {
        auto* nameEdit = dialog->findChild<QLineEdit*>();
        auto* descriptionEdit = dialog->findChild<QPlainTextEdit*>();
        auto* loopBox = dialog->findChild<QCheckBox*>();
        offer.name = nameEdit->text();
        offer.description = descriptionEdit->toPlainText();
        offer.loop = loopBox->isChecked();
        if (input.name)
            nameEdit->setText(*input.name);
        if (input.description)
            descriptionEdit->setPlainText(*input.description);
        if (input.loop)
            loopBox->setChecked(*input.loop);
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        offer.okEnabled = ok->isEnabled();
        if (input.accept && offer.okEnabled)
            ok->click();
        else
            dialog->reject();
    });
}

TEST(MainWindowFilesTest, FileMenuListsTheFileCommandsWithTheirKeys)
{
    FilesWindow w;
    QMenu* file = w.menu(QStringLiteral("&File"));
    ASSERT_NE(file, nullptr);
    QStringList entries;
    // Separators are skipped; the rest must appear in exactly this order, with their ampersands.
    for (QAction* action : file->actions()) {
        if (!action->isSeparator())
            entries << action->text();
    }
    EXPECT_EQ(entries,
              (QStringList{"&New", "&Open...", "&Recent Files", "&Save", "Save &As...", "Export...",
                           "Add Music...", "Remove Music", "Snap to Beats", "Tap Tempo", "&Quit"}));
    // Only these five entries are checked for a shortcut, each compared as a QKeySequence built
    // from its portable text.
    const struct
    {
        const char* entry;
        const char* keys;
    } keys[] = {{"&New", "Ctrl+N"},
                {"&Open...", "Ctrl+O"},
                {"&Save", "Ctrl+S"},
                {"Save &As...", "Ctrl+Shift+S"},
                {"&Quit", "Ctrl+Q"}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.entry);
        QAction* action = w.action(QStringLiteral("&File"), QString::fromLatin1(k.entry));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(k.keys)));
    }
    // Motion Properties sits under the Motion menu, not File.
    EXPECT_NE(w.action(QStringLiteral("&Motion"), QStringLiteral("Motion Properties...")), nullptr);
}

// Open, Save, Save As and New from the menu and by their keys: what is saved is what the
// window shows, and the motion follows the file it was last saved to.
TEST(MainWindowFilesTest, OpenSaveAndSaveAsWriteWhatTheWindowShows)
{
    FilesWindow w;
    const MotionSequence walk = sampleMotion("Walk Test", 1500);
    // The first file is written before the window opens it; the second is removed so Save As
    // creates it fresh.
    const QString first = write(walk, userMotionPath(QStringLiteral("files_first.kmo.json")));
    const QString second = userMotionPath(QStringLiteral("files_second.kmo.json"));
    QFile::remove(second);

    {
        // Each answerer is confined to a block, so it exists only while its own step runs.
        FileDialogAnswer open(first);
        w.press(Qt::CTRL | Qt::Key_O);
        ASSERT_TRUE(open.seen());
        EXPECT_EQ(open.title(), QStringLiteral("Open Motion Sequence"));
        EXPECT_TRUE(open.filters().contains(QStringLiteral("Kolvanto Motion (*.kmo.json *.json)")));
    }
    EXPECT_EQ(w.shownMotion(), jsonText(walk));
    EXPECT_EQ(w.document().filePath(), first);
    EXPECT_EQ(w.library()->selectedFilePath(), first);
    EXPECT_EQ(w.window().windowTitle(), kTitle);
    EXPECT_EQ(w.studio.status(), QStringLiteral("Loaded motion: 'Walk Test'"));

    // Ctrl+S writes the motion's own file and asks nothing.
    w.addKeyframe(700, 2, 150);
    ASSERT_EQ(w.window().windowTitle(), kModifiedTitle);
    const std::string edited = w.shownMotion();
    {
        // These answers would cancel the name and file dialogs if either appeared; the check is
        // that neither does.
        InputDialogAnswer noName(InputDialogAnswer::Cancel);
        FileDialogAnswer noFile(QString{});
        w.press(Qt::CTRL | Qt::Key_S);
        EXPECT_FALSE(noName.seen());
        EXPECT_FALSE(noFile.seen());
    }
    EXPECT_EQ(savedJson(first), edited);
    EXPECT_EQ(w.window().windowTitle(), kTitle);
    EXPECT_EQ(w.studio.status(), QStringLiteral("Saved motion to '%1'").arg(first));

    // Save As offers the current file, asks no name (the motion has one) and moves on to
    // the new file.
    {
        InputDialogAnswer noName(InputDialogAnswer::Cancel);
        FileDialogAnswer saveAs(second);
        w.press(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
        ASSERT_TRUE(saveAs.seen());
        // Save As starts from the file the motion currently has.
        EXPECT_EQ(saveAs.offeredFile(), first);
        EXPECT_FALSE(noName.seen());
    }
    EXPECT_EQ(savedJson(second), edited);
    EXPECT_EQ(w.document().filePath(), second);
    EXPECT_EQ(w.library()->selectedFilePath(), second);

    w.addKeyframe(300, 7, -120);
    const std::string editedAgain = w.shownMotion();
    // The plain menu Save writes to the file Save As moved to, not the first one.
    w.action(QStringLiteral("&File"), QStringLiteral("&Save"))->trigger();
    EXPECT_EQ(savedJson(second), editedAgain);
    EXPECT_EQ(savedJson(first), edited) << "the file saved away from is left alone";

    // Nothing unsaved: New asks nothing.
    {
        // Cancel would abort New had it asked; nothing is unsaved, so it must not ask.
        MessageBoxAnswer none(QMessageBox::Cancel);
        w.press(Qt::CTRL | Qt::Key_N);
        EXPECT_FALSE(none.seen());
    }
    // New gives the standby template, named Standby Neutral, with no file, so a later save has to
    // ask for one.
    EXPECT_EQ(w.document().motion().name, "Standby Neutral");
    EXPECT_TRUE(w.document().filePath().isEmpty());
    EXPECT_EQ(w.studio.status(), QStringLiteral("Created new blank motion sequence."));

    // A cancelled Open changes nothing; File > Open brings the saved motion back.
    const std::string fresh = w.shownMotion();
    {
        // An empty answer cancels the file dialog.
        FileDialogAnswer cancel(QString{});
        w.action(QStringLiteral("&File"), QStringLiteral("&Open..."))->trigger();
        EXPECT_TRUE(cancel.seen());
    }
    EXPECT_EQ(w.shownMotion(), fresh);
    {
        FileDialogAnswer open(second);
        w.action(QStringLiteral("&File"), QStringLiteral("&Open..."))->trigger();
        EXPECT_TRUE(open.seen());
    }
    EXPECT_EQ(w.shownMotion(), editedAgain);
    EXPECT_EQ(w.window().windowTitle(), kTitle);
}

// A motion without a file of its own is named before the file is chosen, by Save and by
// Save As; the name suggests the file, the saved file carries it, and naming is one step
// of the history.
TEST(MainWindowFilesTest, FirstSaveAsksForTheNameThenTheFile)
{
    // Four unfiled starting points: the template a fresh window holds, a new motion with a
    // keyframe, a synthesised gait, and a preset loaded from the Qt resources, which still counts
    // as unfiled here. The first two save with Ctrl+S, the others with Ctrl+Shift+S.
    const struct
    {
        const char* name;
        std::function<void(FilesWindow&)> prepare;
        QKeyCombination keys;
    } cases[] = {
        {"the template a window starts with", [](FilesWindow&) {}, Qt::CTRL | Qt::Key_S},
        {"a new motion with a keyframe",
         [](FilesWindow& w) {
             w.press(Qt::CTRL | Qt::Key_N);
             w.addKeyframe(400, 3, 200);
         },
         Qt::CTRL | Qt::Key_S},
        {"a synthesised gait",
         [](FilesWindow& w) {
             QTest::mouseClick(
                 qobject_cast<QAbstractButton*>(w.studio.widget("synthesizeGaitButton")),
                 Qt::LeftButton);
         },
         Qt::CTRL | Qt::SHIFT | Qt::Key_S},
        {"a built-in preset",
         [](FilesWindow& w) {
             w.window().loadMotionFile(QStringLiteral(":/motions/bow.kmo.json"));
         },
         Qt::CTRL | Qt::SHIFT | Qt::Key_S},
    };
    // n numbers the files named_1 to named_4, so no two cases share a file.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilesWindow w;
        c.prepare(w);
        // Motion, title and history size are kept to show that the three refused attempts below
        // change none of them.
        const MotionSequence before = w.document().motion();
        const QString title = w.window().windowTitle();
        const int steps = w.document().history()->count();
        const QString path = userMotionPath(QStringLiteral("named_%1.kmo.json").arg(++n));
        QFile::remove(path);

        // Cancelling either question, or offering no name, leaves everything as it was.
        {
            InputDialogAnswer name(InputDialogAnswer::Cancel);
            FileDialogAnswer file(path);
            w.press(c.keys);
            EXPECT_TRUE(name.seen());
            EXPECT_FALSE(file.seen());
        }
        {
            // A name of blanks leaves OK disabled, so no file dialog follows.
            InputDialogAnswer name(QStringLiteral("   "));
            FileDialogAnswer file(path);
            w.press(c.keys);
            EXPECT_TRUE(name.seen());
            EXPECT_FALSE(name.okEnabled());
            EXPECT_FALSE(file.seen());
        }
        {
            // A name given but the file dialog cancelled: the name is not applied either, as the
            // checks after these blocks show.
            InputDialogAnswer name(QStringLiteral("Cancelled Name"));
            FileDialogAnswer file(QString{});
            w.press(c.keys);
            EXPECT_TRUE(file.seen());
        }
        EXPECT_EQ(w.shownMotion(), jsonText(before));
        EXPECT_EQ(w.document().history()->count(), steps);
        EXPECT_EQ(w.window().windowTitle(), title);
        EXPECT_FALSE(QFile::exists(path));

        {
            // The dialog first offers the motion's current name; the typed name is trimmed to My
            // Walk, and the offered file follows it in lower case with an underscore for the
            // space: my_walk.kmo.json in the user's motion folder.
            InputDialogAnswer name(QStringLiteral("  My Walk "));
            FileDialogAnswer file(path);
            w.press(c.keys);
            ASSERT_TRUE(name.seen());
            EXPECT_EQ(name.title(), QStringLiteral("Name the Motion"));
            EXPECT_EQ(name.label(), QStringLiteral("Motion name:"));
            EXPECT_EQ(name.offeredText(), QString::fromStdString(before.name));
            ASSERT_TRUE(file.seen());
            EXPECT_EQ(file.offeredFile(), userMotionPath(QStringLiteral("my_walk.kmo.json")));
        }
        MotionSequence named = before;
        named.name = "My Walk";
        EXPECT_EQ(w.shownMotion(), jsonText(named));
        EXPECT_EQ(savedJson(path), jsonText(named));
        EXPECT_EQ(w.document().filePath(), path);
        EXPECT_EQ(w.window().windowTitle(), kTitle);
        EXPECT_EQ(w.studio.status(), QStringLiteral("Saved motion to '%1'").arg(path));

        // Naming is its own undo step: undo restores the old name and marks the window modified
        // against the saved file, and redo returns to exactly what was saved, so the title is
        // clean again.
        EXPECT_EQ(w.document().history()->undoText(), QStringLiteral("Rename Motion"));
        w.document().history()->undo();
        EXPECT_EQ(w.shownMotion(), jsonText(before));
        EXPECT_EQ(w.window().windowTitle(), kModifiedTitle);
        w.document().history()->redo();
        EXPECT_EQ(w.shownMotion(), jsonText(named));
        EXPECT_EQ(w.window().windowTitle(), kTitle);

        // Named and filed: the next save asks nothing.
        InputDialogAnswer noName(InputDialogAnswer::Cancel);
        FileDialogAnswer noFile(QString{});
        w.press(Qt::CTRL | Qt::Key_S);
        EXPECT_FALSE(noName.seen());
        EXPECT_FALSE(noFile.seen());
        // Asserting the removal also checks the file was there, and leaves nothing for a later
        // run.
        ASSERT_TRUE(QFile::remove(path));
    }
}

// A name given in Motion Properties is the motion's name: the first save asks only for
// the file, and offers it under that name.
TEST(MainWindowFilesTest, NameGivenInMotionPropertiesIsNotAskedForAgain)
{
    FilesWindow w;
    PropertiesOffer offer;
    {
        // Only the name is set; description and loop stay as offered and OK is pressed.
        auto properties =
            answerProperties({QStringLiteral("Morning Stretch"), {}, {}, true}, offer);
        w.action(QStringLiteral("&Motion"), QStringLiteral("Motion Properties..."))->trigger();
        ASSERT_TRUE(properties.seen());
    }
    const QString path = userMotionPath(QStringLiteral("morning_stretch.kmo.json"));
    QFile::remove(path);
    InputDialogAnswer name(InputDialogAnswer::Cancel);
    FileDialogAnswer file(path);
    w.press(Qt::CTRL | Qt::Key_S);
    EXPECT_FALSE(name.seen());
    ASSERT_TRUE(file.seen());
    // The offered file follows the name given in the dialog.
    EXPECT_EQ(file.offeredFile(), path);
    EXPECT_EQ(w.document().motion().name, "Morning Stretch");
    EXPECT_EQ(w.document().filePath(), path);
    ASSERT_TRUE(QFile::remove(path));
}

// The last eight files opened or saved, most recent first, kept in the settings: another
// window sees the same list, a file that is gone is greyed, and the list can be cleared.
TEST(MainWindowFilesTest, RecentFilesKeepTheLastEightMostRecentFirst)
{
    // Starts from empty settings, as the first window checks that the list is empty.
    clearSettings();
    QStringList files;
    // Ten files, Recent 0 to Recent 9, lasting 1000 to 1900 ms.
    for (int i = 0; i < 10; ++i) {
        files << write(sampleMotion("Recent " + std::to_string(i), 1000 + 100 * i),
                       userMotionPath(QStringLiteral("recent_%1.kmo.json").arg(i)));
    }
    const QString savedAs = userMotionPath(QStringLiteral("recent_saved.kmo.json"));
    QFile::remove(savedAs);
    std::vector<RecentEntry> expected;
    {
        FilesWindow w;
        EXPECT_TRUE(w.recentEntries().empty());
        for (const QString& file : files)
            ASSERT_TRUE(w.window().loadMotionFile(file));
        // Ten loads leave the last eight, newest first: entry 1 is files[9] and entry 8 is
        // files[2]; files[0] and files[1] have dropped off.
        for (int i = 0; i < 8; ++i)
            expected.push_back(listed(i + 1, files[9 - i]));
        EXPECT_EQ(w.recentEntries(), expected);

        // Opening a listed file moves it to the front, once.
        QAction* fifth = w.recentAction(QStringLiteral("&5 "));
        ASSERT_NE(fifth, nullptr);
        ASSERT_EQ(fifth->data().toString(), files[5]);
        fifth->trigger();
        EXPECT_EQ(w.document().filePath(), files[5]);
        EXPECT_EQ(w.studio.status(), QStringLiteral("Loaded motion: 'Recent 5'"));
        // A file saved under a new name heads the list too.
        {
            FileDialogAnswer saveAs(savedAs);
            w.press(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
            ASSERT_TRUE(saveAs.seen());
        }
        // Reopening files[5] moves it to the front and Save As puts savedAs ahead of it; the
        // others keep their order, now 9, 8, 7, 6, 4 and 3, with files[2] pushed off the end.
        const QStringList order{savedAs,  files[5], files[9], files[8],
                                files[7], files[6], files[4], files[3]};
        expected.clear();
        for (int i = 0; i < order.size(); ++i)
            expected.push_back(listed(i + 1, order[i]));
        EXPECT_EQ(w.recentEntries(), expected);

        // Deleting files[4] greys its entry, the seventh, but keeps it listed.
        ASSERT_TRUE(QFile::remove(files[4]));
        expected[6].enabled = false;
        EXPECT_EQ(w.recentEntries(), expected);
    }
    // A later window finds the list as it was left.
    FilesWindow later;
    // A later window reads the same settings and shows the list exactly as left, greyed entry
    // included.
    EXPECT_EQ(later.recentEntries(), expected);
    QAction* clear = later.recentAction(QStringLiteral("Clear Recent Files"));
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(clear->isEnabled());
    // Clearing empties the list and disables its own entry; a window opened afterwards also finds
    // it empty, so the clearing was stored.
    clear->trigger();
    EXPECT_TRUE(later.recentEntries().empty());
    EXPECT_FALSE(later.recentAction(QStringLiteral("Clear Recent Files"))->isEnabled());
    FilesWindow afterClearing;
    EXPECT_TRUE(afterClearing.recentEntries().empty());
}

// The properties dialog edits name, description and loop as one step: undo gives back the
// whole motion before it, redo the whole motion after it, and a save writes what is shown.
TEST(MainWindowFilesTest, MotionPropertiesEditUndoesAndRedoesAsOneStep)
{
    FilesWindow w;
    const MotionSequence base = sampleMotion("Props", 1200);
    const QString path = write(base, userMotionPath(QStringLiteral("properties.kmo.json")));
    QAction* properties =
        w.action(QStringLiteral("&Motion"), QStringLiteral("Motion Properties..."));
    ASSERT_NE(properties, nullptr);
    // Typed names are trimmed, as Renamed shows. The undo text is Rename Motion only when the name
    // alone changes; any other change, all three at once included, is Change Motion Properties. An
    // empty QString as description clears it.
    const struct
    {
        const char* name;
        std::optional<QString> typedName;
        std::optional<QString> typedDescription;
        std::optional<bool> loop;
        const char* undoText;
        std::function<void(MotionSequence&)> change;
    } cases[] = {
        {"rename", QStringLiteral("  Renamed  "), std::nullopt, std::nullopt, "Rename Motion",
         [](MotionSequence& m) { m.name = "Renamed"; }},
        {"describe over two lines", std::nullopt, QStringLiteral("First line\nsecond line"),
         std::nullopt, "Change Motion Properties",
         [](MotionSequence& m) { m.description = "First line\nsecond line"; }},
        {"loop", std::nullopt, std::nullopt, true, "Change Motion Properties",
         [](MotionSequence& m) { m.loop = true; }},
        {"all three", QStringLiteral("Everything"), QString(), true, "Change Motion Properties",
         [](MotionSequence& m) {
             m.name = "Everything";
             m.description.clear();
             m.loop = true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the base file freshly written and loaded.
        write(base, path);
        ASSERT_TRUE(w.window().loadMotionFile(path));
        MotionSequence expected = base;
        c.change(expected);

        PropertiesOffer offer;
        {
            auto modal = answerProperties({c.typedName, c.typedDescription, c.loop, true}, offer);
            properties->trigger();
            ASSERT_TRUE(modal.seen());
        }
        // The dialog offers what the loaded file holds, whatever the case then changes.
        EXPECT_EQ(offer.name, QStringLiteral("Props"));
        EXPECT_EQ(offer.description, QStringLiteral("Written for the file tests"));
        EXPECT_FALSE(offer.loop);
        EXPECT_EQ(w.shownMotion(), jsonText(expected));
        // The timeline's loop box follows the loop set in the dialog.
        EXPECT_EQ(w.loopBoxChecked(), expected.loop);
        EXPECT_EQ(w.document().history()->undoText(), QString::fromLatin1(c.undoText));
        EXPECT_EQ(w.window().windowTitle(), kModifiedTitle);

        // Undo restores the whole earlier motion, back to the loaded state, so the title is clean;
        // Ctrl+Shift+Z redoes it.
        w.press(Qt::CTRL | Qt::Key_Z);
        EXPECT_EQ(w.shownMotion(), jsonText(base));
        EXPECT_EQ(w.loopBoxChecked(), base.loop);
        EXPECT_EQ(w.window().windowTitle(), kTitle);
        w.press(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
        EXPECT_EQ(w.shownMotion(), jsonText(expected));
        EXPECT_EQ(w.loopBoxChecked(), expected.loop);

        // Saving writes the edited motion; the next case rewrites the base over it.
        w.press(Qt::CTRL | Qt::Key_S);
        EXPECT_EQ(savedJson(path), jsonText(expected));
    }

    // Cancel, OK without a change and a name of blanks leave the motion and its history alone.
    const std::string shown = w.shownMotion();
    const int steps = w.document().history()->count();
    // cancel fills every field but rejects, so OK was enabled yet unused; nothing changed presses
    // OK with no difference; a blank name disables OK and ends in a reject. None may add a history
    // step or change the title.
    const struct
    {
        const char* name;
        PropertiesInput input;
        bool okEnabled;
    } untouched[] = {
        {"cancel", {QStringLiteral("Other"), QStringLiteral("Other"), true, false}, true},
        {"nothing changed", {std::nullopt, std::nullopt, std::nullopt, true}, true},
        {"blank name", {QStringLiteral("  "), std::nullopt, std::nullopt, true}, false},
    };
    for (const auto& u : untouched) {
        SCOPED_TRACE(u.name);
        PropertiesOffer offer;
        {
            auto modal = answerProperties(u.input, offer);
            properties->trigger();
            ASSERT_TRUE(modal.seen());
        }
        EXPECT_EQ(offer.okEnabled, u.okEnabled);
        EXPECT_EQ(w.shownMotion(), shown);
        EXPECT_EQ(w.document().history()->count(), steps);
        EXPECT_EQ(w.window().windowTitle(), kTitle);
    }
}

// Files named on the command line open as the program opens them, relative to the current
// folder; one that cannot be loaded says why and the others still open.
TEST(MainWindowFilesTest, CommandLineFilesOpenRelativeToTheCurrentFolder)
{
    FilesWindow w;
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const MotionSequence walk = sampleMotion("Command Line Walk", 1300);
    const QString walkPath = write(walk, outside.filePath(QStringLiteral("walk.kmo.json")));
    // Never written, so loading it fails.
    const QString missing = outside.filePath(QStringLiteral("missing.kmo.json"));
    // The current folder is changed for the relative names and restored after the second call.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(outside.path()));
    {
        MessageBoxAnswer error(QMessageBox::Ok);
        // Read as a command line: program name first, then an option, the missing file and the
        // present one, both relative to the current folder. The error box answered with Ok must
        // name the missing file by its full path, and the walk still opens after it.
        StudioApplication::openCommandLineFiles(
            w.window(), {QStringLiteral("kolvanto_motion"), QStringLiteral("--unknown-option"),
                         QStringLiteral("missing.kmo.json"), QStringLiteral("walk.kmo.json")});
        EXPECT_TRUE(error.seen());
        EXPECT_EQ(error.title(), QStringLiteral("Load Error"));
        EXPECT_TRUE(error.text().startsWith(
            QStringLiteral("Failed to load motion file:\n%1\n\n").arg(missing)))
            << error.text().toStdString();
    }
    EXPECT_EQ(w.shownMotion(), jsonText(walk));
    EXPECT_EQ(w.document().filePath(), walkPath);
    EXPECT_EQ(w.window().windowTitle(), kTitle);
    EXPECT_EQ(w.studio.status(), QStringLiteral("Loaded motion: 'Command Line Walk'"));
    EXPECT_TRUE(w.library()->selectedFilePath().isEmpty()) << "the library does not list it";

    // A file in the user's motion folder is selected in the library, as on a library load.
    const MotionSequence mine = sampleMotion("In The Library", 900);
    const QString minePath = write(mine, userMotionPath(QStringLiteral("command_line.kmo.json")));
    // Moving into the user's motion folder makes the bare name resolve to the file just written
    // there.
    ASSERT_TRUE(QDir::setCurrent(MotionLibrary::instance()->defaultUserDir()));
    StudioApplication::openCommandLineFiles(
        w.window(), {QStringLiteral("kolvanto_motion"), QStringLiteral("command_line.kmo.json")});
    ASSERT_TRUE(QDir::setCurrent(previous));
    EXPECT_EQ(w.shownMotion(), jsonText(mine));
    EXPECT_EQ(w.library()->selectedFilePath(), minePath);
}

// The program itself: a file named relative to its working folder is opened (and so heads
// the recent files it writes to its settings), with Qt's own options left to Qt.
TEST(MainWindowFilesTest, TheProgramOpensTheFileNamedOnItsCommandLine)
{
    // Separate working and configuration folders; with XDG_CONFIG_HOME pointed at config, the
    // program's settings land there rather than in the user's own.
    QTemporaryDir work;
    QTemporaryDir config;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(config.isValid());
    const QString walk =
        write(sampleMotion("Started With", 1000), work.filePath(QStringLiteral("walk.kmo.json")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("KOLVANTO_DISABLE_AUTO_MQTT"), QStringLiteral("1"));
    QProcess studio;
    studio.setProgram(QStringLiteral(KOLVANTO_MOTION_EXE));
    // -style Fusion is an option Qt takes for itself; walk.kmo.json is the only file named,
    // relative to the working folder set next.
    studio.setArguments(
        {QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("walk.kmo.json")});
    studio.setWorkingDirectory(work.path());
    studio.setProcessEnvironment(env);
    studio.start();
    ASSERT_TRUE(studio.waitForStarted());

    // The settings file the test expects under the config home, read in INI format.
    const QString settingsFile = config.filePath(QStringLiteral("Kolvanto/KolvantoMotion.conf"));
    QStringList recent;
    // Polls for up to 60 s until the recent list has an entry, stopping early if the program
    // exits, so a crash does not cost the whole wait.
    const bool opened = pollUntil(
        [&] {
            recent = QSettings(settingsFile, QSettings::IniFormat)
                         .value(QStringLiteral("files/recent"))
                         .toStringList();
            return !recent.isEmpty() || studio.state() == QProcess::NotRunning;
        },
        60s);
    // Read before terminating, so it tells whether the program was still up when the list
    // appeared.
    const bool stillRunning = studio.state() == QProcess::Running;
    // Ended before any assertion, so a failed check does not leave the program running; kill
    // follows if it has not finished within 10 s.
    studio.terminate();
    if (!studio.waitForFinished(10000)) {
        studio.kill();
        studio.waitForFinished(10000);
    }
    ASSERT_TRUE(opened) << studio.readAllStandardError().toStdString();
    EXPECT_TRUE(stillRunning) << studio.readAllStandardError().toStdString();
    ASSERT_EQ(recent.size(), 1);
    // Compared by canonical path, so differences of form, such as a symbolic link in the temporary
    // folder, do not count.
    EXPECT_EQ(QFileInfo(recent.first()).canonicalFilePath(), QFileInfo(walk).canonicalFilePath());
}

// A motion file dropped onto the window opens; anything else dropped there is refused.
TEST(MainWindowFilesTest, DroppedMotionFileOpensAndOtherDropsAreRefused)
{
    FilesWindow w;
    const MotionSequence dropped = sampleMotion("Dropped", 1100);
    const QString motionFile = write(dropped, userMotionPath(QStringLiteral("dropped.kmo.json")));
    const QString plainJson =
        write(sampleMotion("Plain Json", 800), userMotionPath(QStringLiteral("plain_drop.json")));
    // A .png file holding plain text.
    const QString picture = userMotionPath(QStringLiteral("picture.png"));
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a motion");
    }
    const std::string before = w.shownMotion();
    const QString status = w.studio.status();
    // Each refused drop must be turned away on entry and again on the drop, leaving motion and
    // status as they were: plain text naming a motion file, a local picture, and a remote URL of a
    // motion file.
    const struct
    {
        const char* name;
        std::function<void(QMimeData&)> fill;
    } refused[] = {
        {"text naming a file", [&](QMimeData& d) { d.setText(motionFile); }},
        {"a picture file", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(picture)}); }},
        {"a motion on the web",
         [](QMimeData& d) { d.setUrls({QUrl(QStringLiteral("https://example.org/a.kmo.json"))}); }},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        QMimeData data;
        r.fill(data);
        const DropResult result = dropOnto(w.window(), data);
        EXPECT_FALSE(result.enterAccepted);
        EXPECT_FALSE(result.dropAccepted);
        EXPECT_EQ(w.shownMotion(), before);
        EXPECT_EQ(w.studio.status(), status);
    }

    // A list with a picture ahead of a motion still opens the motion, and a plain .json file is
    // accepted too; both end opened, selected in the library and with a clean title, the second
    // checked only by path.
    const struct
    {
        const char* name;
        QList<QUrl> urls;
        QString opened;
        const MotionSequence* motion;
    } accepted[] = {
        {"a motion file after a picture",
         {QUrl::fromLocalFile(picture), QUrl::fromLocalFile(motionFile)},
         motionFile,
         &dropped},
        {"a plain .json file", {QUrl::fromLocalFile(plainJson)}, plainJson, nullptr},
    };
    for (const auto& a : accepted) {
        SCOPED_TRACE(a.name);
        QMimeData data;
        data.setUrls(a.urls);
        const DropResult result = dropOnto(w.window(), data);
        EXPECT_TRUE(result.enterAccepted);
        EXPECT_TRUE(result.dropAccepted);
        EXPECT_EQ(w.document().filePath(), a.opened);
        EXPECT_EQ(w.library()->selectedFilePath(), a.opened);
        EXPECT_EQ(w.window().windowTitle(), kTitle);
        if (a.motion) {
            EXPECT_EQ(w.shownMotion(), jsonText(*a.motion));
        }
    }
}

// A motion built from scratch survives quitting: "Save" in the prompt names it and asks for
// its file before the window closes; cancelling the name keeps the window and the work.
TEST(MainWindowFilesTest, QuittingSavesANewMotionUnderTheNameGiven)
{
    FilesWindow w;
    // New and a keyframe give unsaved work with no name and no file.
    w.press(Qt::CTRL | Qt::Key_N);
    w.addKeyframe(600, 8, -250);
    const MotionSequence built = w.document().motion();
    const QString path = userMotionPath(QStringLiteral("from_scratch.kmo.json"));
    QFile::remove(path);
    {
        // Save in the quit prompt, then Cancel at the name: the window stays open with the work
        // intact and still modified, and no file is written.
        MessageBoxAnswer save(QMessageBox::Save);
        InputDialogAnswer name(InputDialogAnswer::Cancel);
        w.press(Qt::CTRL | Qt::Key_Q);
        EXPECT_TRUE(save.seen());
        EXPECT_TRUE(name.seen());
    }
    EXPECT_TRUE(w.window().isVisible());
    EXPECT_EQ(w.shownMotion(), jsonText(built));
    EXPECT_EQ(w.window().windowTitle(), kModifiedTitle);
    EXPECT_FALSE(QFile::exists(path));
    {
        // This time name and file are given, so the save completes and the window closes.
        MessageBoxAnswer save(QMessageBox::Save);
        InputDialogAnswer name(QStringLiteral("From Scratch"));
        FileDialogAnswer file(path);
        w.press(Qt::CTRL | Qt::Key_Q);
        EXPECT_TRUE(file.seen());
    }
    EXPECT_FALSE(w.window().isVisible());
    MotionSequence named = built;
    named.name = "From Scratch";
    // The file holds the built motion under the given name.
    EXPECT_EQ(savedJson(path), jsonText(named));
}

} // namespace

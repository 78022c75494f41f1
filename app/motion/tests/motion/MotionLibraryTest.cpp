/*
 * Tests how MotionLibrary lists motion and show files. The checks cover the order of compiled-in
 * presets, the program folder, the user folder, the workspace and hidden files, and how files that
 * fail to load are named and given a reason. They also cover lookups by index and by path, the
 * settings it persists, and saving and deleting. Each test writes its files through LibraryFixture
 * first and then calls init(), because the list checked is the one built when the library scans.
 * Results are compared as Listed values, usually after dropping the Qt resource (":/") entries so
 * the expectations do not depend on which presets are compiled in.
 */
#include "LibraryTestSupport.h"

#include "motion/MotionLibrary.h"
#include "motion/MotionSequence.h"
#include "motion/ShowFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Reduces a MotionItem to name, keyframe count and preset flag so that a whole list can be checked
// with one EXPECT_EQ.
struct Listed
{
    QString name;
    int keyframes;
    bool preset;
    bool operator==(const Listed& o) const
    {
        return name == o.name && keyframes == o.keyframes && preset == o.preset;
    }
};

// Lets gtest print Listed values when a list comparison fails.
std::ostream& operator<<(std::ostream& os, const Listed& l)
{
    return os << "{" << l.name.toStdString() << "," << l.keyframes << "," << l.preset << "}";
}

// Items outside the compiled-in presets, in list order.
std::vector<Listed> nonResourceItems()
{
    std::vector<Listed> out;
    for (const MotionLibrary::MotionItem& item : MotionLibrary::instance()->items()) {
        // ":/" is the Qt resource prefix. Motions found in the program's motions folder have real
        // paths, so they stay in this list even when they are marked as presets.
        if (!item.filePath.startsWith(QLatin1String(":/")))
            out.push_back({item.name, item.keyframeCount, item.isPreset});
    }
    return out;
}

// Empty subclass that only gives the fixture-based tests their suite name.
class Library : public LibraryFixture
{
};

TEST_F(Library, CompiledInPresetsComeFirstInFileNameOrder)
{
    // The preset list is read directly from the Qt resource tree, so the expectation follows
    // whatever is compiled in.
    QStringList files = QDir(QStringLiteral(":/motions")).entryList(QDir::Files);
    if (files.isEmpty())
        GTEST_SKIP() << "no preset motions compiled in yet";
    // Sorted so that index i must hold the i-th file name in plain name order.
    files.sort();
    // One user motion shows that it lands right after the presets: with N presets, items[N] must
    // be "A".
    writeMotion(userDir() + "/a.kmo.json", "A", 2);
    library().init();

    const auto& items = library().items();
    ASSERT_GE(items.size(), files.size() + 1);
    for (int i = 0; i < files.size(); ++i) {
        EXPECT_EQ(items[i].filePath, ":/motions/" + files[i]);
        EXPECT_TRUE(items[i].isPreset);
        // Each preset's listed name, duration and loop flag must match a fresh load of the same
        // file.
        MotionSequence seq;
        ASSERT_TRUE(seq.loadFromFile(items[i].filePath.toStdString()));
        EXPECT_EQ(items[i].name.toStdString(), seq.name);
        EXPECT_EQ(items[i].durationMs, seq.durationMs);
        EXPECT_EQ(items[i].loop, seq.loop);
    }
    EXPECT_EQ(items[files.size()].name, "A");
}

// One folder arrangement together with the non-resource list it must produce.
struct LayoutCase
{
    // Also used as the test's name through PrintTo and the instantiation name generator.
    const char* label;
    // Writes the files; returns the workspace folder to set ("" for none).
    std::function<QString(LibraryFixture&)> build;
    std::vector<Listed> expected;
};

// gtest prints only the label, because a std::function has no useful printed form.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.label;
}

class LibraryLayout : public LibraryFixture, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(LibraryLayout, ListsWhatLoadsInFolderAndFileNameOrder)
{
    const LayoutCase& c = GetParam();
    // The builder writes the files before init() scans. An empty workspace path is still passed
    // on, to mean that there is none.
    const QString workspace = c.build(*this);
    library().init();
    library().setCustomWorkspaceDir(workspace);
    EXPECT_EQ(nonResourceItems(), c.expected);
}

const std::vector<LayoutCase> kLayouts = {
    {"user_files_sorted_by_name",
     [](LibraryFixture& f) {
         // Any ".json" file is listed, not just ".kmo.json", while readme.txt is skipped. The
         // expected order Bow, Plain, Walk follows the file names bow, plain and walk.
         f.writeMotion(f.userDir() + "/walk.kmo.json", "Walk", 3);
         f.writeMotion(f.userDir() + "/bow.kmo.json", "Bow", 1);
         f.writeMotion(f.userDir() + "/plain.json", "Plain", 2);
         f.writeText(f.userDir() + "/readme.txt", "not a motion");
         return QString();
     },
     {{"Bow", 1, false}, {"Plain", 2, false}, {"Walk", 3, false}}},
    {"workspace_after_user_folder",
     [](LibraryFixture& f) {
         // "z" in the user folder still comes before "a" in the workspace, because folder order
         // outranks name order.
         f.writeMotion(f.userDir() + "/z.kmo.json", "Z", 1);
         const QString ws = f.tempPath("workspace");
         f.writeMotion(ws + "/a.kmo.json", "WS", 4);
         return ws;
     },
     {{"Z", 1, false}, {"WS", 4, false}}},
    {"unrelated_json_object_is_a_default_motion",
     [](LibraryFixture& f) {
         // A JSON object without motion fields loads as a default motion: named "New Motion", with
         // 0 keyframes.
         f.writeText(f.userDir() + "/notes.json", "{\"todo\": [1, 2]}");
         return QString();
     },
     {{"New Motion", 0, false}}},
    // Files that cannot be loaded are listed under their file name (with the reason).
    {"array_and_garbage_are_listed_as_unloadable",
     [](LibraryFixture& f) {
         // An array, a truncated object and an empty file each appear under their file name up to
         // the first dot, with 0 keyframes. They sit in name order alongside "ok", which loads.
         f.writeText(f.userDir() + "/array.json", "[1, 2, 3]");
         f.writeText(f.userDir() + "/broken.kmo.json", "{\"name\": ");
         f.writeText(f.userDir() + "/empty.kmo.json", "");
         f.writeMotion(f.userDir() + "/ok.kmo.json", "OK", 2);
         return QString();
     },
     {{"array", 0, false}, {"broken", 0, false}, {"empty", 0, false}, {"OK", 2, false}}},
    // Listed, but after every other motion, in their own name order.
    {"hidden_files_are_listed_after_the_rest",
     [](LibraryFixture& f) {
         // ".kmo.json" has an empty motion name, so it is listed by its file name without the
         // leading dot as "kmo". It sorts after ".draft" and, like it, after the visible "b".
         f.writeMotion(f.userDir() + "/.draft.kmo.json", "Draft", 3);
         f.writeMotion(f.userDir() + "/.kmo.json", "", 1);
         f.writeMotion(f.userDir() + "/b.kmo.json", "B", 1);
         return QString();
     },
     {{"B", 1, false}, {"Draft", 3, false}, {"kmo", 1, false}}},
    {"nameless_motion_takes_file_name_to_first_dot",
     [](LibraryFixture& f) {
         f.writeMotion(f.userDir() + "/my.walk.kmo.json", "", 2);
         return QString();
     },
     {{"my", 2, false}}},
    {"workspace_equal_to_user_folder_lists_once",
     [](LibraryFixture& f) {
         // The workspace is the user folder itself, so its file must not appear twice.
         f.writeMotion(f.userDir() + "/a.kmo.json", "A", 1);
         return f.userDir();
     },
     {{"A", 1, false}}},
    {"workspace_reaching_user_folder_through_dotdot_lists_once",
     [](LibraryFixture& f) {
         f.writeMotion(f.userDir() + "/a.kmo.json", "A", 1);
         QDir().mkpath(f.userDir() + "/sub");
         // The path differs in text but resolves to the user folder, so the duplicate check has to
         // compare resolved folders.
         return f.userDir() + "/sub/..";
     },
     {{"A", 1, false}}},
    {"missing_workspace_is_ignored",
     [](LibraryFixture& f) {
         f.writeMotion(f.userDir() + "/a.kmo.json", "A", 1);
         return f.tempPath("never-created") + "/x";
     },
     {{"A", 1, false}}},
    {"folder_named_like_a_motion_is_not_a_file",
     [](LibraryFixture& f) {
         // A directory whose name ends in ".kmo.json" is left out of the list.
         QDir().mkpath(f.userDir() + "/folder.kmo.json");
         f.writeMotion(f.userDir() + "/b.kmo.json", "B", 1);
         return QString();
     },
     {{"B", 1, false}}},
};

INSTANTIATE_TEST_SUITE_P(Library, LibraryLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Library, ProgramMotionsFolderIsPresetAndWinsOverTheWorkspace)
{
    // Motions beside the executable. If the folder already existed the test skips, so it only ever
    // writes into a folder it created.
    const QString exeMotions = QCoreApplication::applicationDirPath() + "/motions";
    ScopedFolder folder(exeMotions);
    if (!folder.created())
        GTEST_SKIP() << exeMotions.toStdString() << " already exists";
    writeMotion(exeMotions + "/copy.kmo.json", "Copy", 2);
    writeMotion(userDir() + "/mine.kmo.json", "Mine", 1);
    library().init();
    // The workspace is pointed at the same program folder, so "Copy" must still appear once,
    // flagged as a preset, ahead of the user's file.
    library().setCustomWorkspaceDir(exeMotions);

    EXPECT_EQ(nonResourceItems(), (std::vector<Listed>{{"Copy", 2, true}, {"Mine", 1, false}}));
}

TEST_F(Library, UnloadableFilesAreListedWithTheReason)
{
    writeMotion(userDir() + "/a.kmo.json", "A", 1);
    writeMotion(userDir() + "/b.kmo.json", "B", 1);
    // Valid JSON whose "keyframes" is a number, which the library rejects with a stated reason.
    writeText(userDir() + "/c.kmo.json", "{\"keyframes\": 5}");
    // A non-empty result means the file could not be made unreadable here, so the test skips.
    const QString reason = makeUnreadable(userDir() + "/a.kmo.json");
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    library().init();
    // The unreadable "a" is listed under its file name, not under the "A" written inside it.
    EXPECT_EQ(nonResourceItems(),
              (std::vector<Listed>{{"a", 0, false}, {"B", 1, false}, {"c", 0, false}}));
    EXPECT_FALSE(library().findItemByPath(userDir() + "/a.kmo.json")->problem.isEmpty());
    EXPECT_TRUE(library().findItemByPath(userDir() + "/b.kmo.json")->problem.isEmpty());
    EXPECT_EQ(library().findItemByPath(userDir() + "/c.kmo.json")->problem,
              QStringLiteral("\"keyframes\" is not a list"));
}

// Shows stand beside the motions, marked, with their clip count; a broken one says why.
TEST_F(Library, ShowFilesAreListedBesideMotions)
{
    // The show's two clips fill the keyframe-count column, so it is listed as 2. The
    // later.kshow.json declares version 2 and is listed by file name with a problem message that
    // mentions that version.
    writeMotion(userDir() + "/a.kmo.json", "A", 2);
    Show show;
    show.name = "Dance";
    show.clips = {{"a.kmo.json", 0, 1, false, 0}, {"a.kmo.json", 900, 2, true, 100}};
    ASSERT_TRUE(ShowFile::write(userDir() + "/dance.kshow.json", show, nullptr));
    writeText(userDir() + "/later.kshow.json",
              "{\"format\": \"kolvanto-show\", \"version\": 2, \"clips\": []}");
    library().init();
    EXPECT_EQ(nonResourceItems(),
              (std::vector<Listed>{{"A", 2, false}, {"Dance", 2, false}, {"later", 0, false}}));
    EXPECT_TRUE(library().findItemByPath(userDir() + "/dance.kshow.json")->isShow);
    EXPECT_FALSE(library().findItemByPath(userDir() + "/a.kmo.json")->isShow);
    EXPECT_NE(
        library().findItemByPath(userDir() + "/later.kshow.json")->problem.indexOf("version 2"),
        -1);
}

TEST_F(Library, TwoThousandFilesAreAllListedInNameOrder)
{
    const int count = 2000;
    // Written in reverse so that list order cannot come from creation order. The four-digit zero
    // padding makes name order match numeric order, e.g. m0009 before m0010.
    for (int i = count - 1; i >= 0; --i)
        writeText(userDir() + QStringLiteral("/m%1.kmo.json").arg(i, 4, 10, QLatin1Char('0')),
                  QStringLiteral("{\"name\": \"M%1\"}").arg(i).toUtf8());
    library().init();
    const std::vector<Listed> items = nonResourceItems();
    ASSERT_EQ(items.size(), size_t(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(items[i].name, QStringLiteral("M%1").arg(i));
}

TEST_F(Library, GetItemAndFindItemByPathGuardTheirArguments)
{
    writeMotion(userDir() + "/a.kmo.json", "A", 1);
    library().init();
    const int count = library().items().size();
    ASSERT_GT(count, 0);
    // Indexes below 0 or at size() give null, while size()-1 gives the last item itself.
    EXPECT_EQ(library().getItem(-1), nullptr);
    EXPECT_EQ(library().getItem(count), nullptr);
    EXPECT_EQ(library().getItem(count - 1), &library().items().last());

    const QString path = userDir() + "/a.kmo.json";
    const MotionLibrary::MotionItem* found = library().findItemByPath(path);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "A");
    // Lookup compares the exact path string, so an upper-cased copy or an empty string finds
    // nothing.
    EXPECT_EQ(library().findItemByPath(path.toUpper()), nullptr);
    EXPECT_EQ(library().findItemByPath(QString()), nullptr);
}

TEST_F(Library, SettingsArePersistedUnderTheLibraryOrganisation)
{
    const QString ws = tempPath("ws");
    library().init();
    library().setCustomWorkspaceDir(ws);
    library().setLastLoadedFile("/some/file.kmo.json");

    // Both values must land under this organisation and application pair and not under the other
    // one checked next.
    QSettings store(QStringLiteral("Orvane"), QStringLiteral("KolvantoMotion"));
    EXPECT_EQ(store.value("workspaceDir").toString(), ws);
    EXPECT_EQ(store.value("lastLoadedFile").toString(), "/some/file.kmo.json");
    QSettings other(QStringLiteral("Kolvanto"), QStringLiteral("KolvantoMotion"));
    EXPECT_FALSE(other.contains("workspaceDir"));

    // Writes the store directly and syncs it, so the following init() must read the workspace back
    // from settings.
    store.setValue("workspaceDir", ws + "2");
    store.sync();
    library().init();
    EXPECT_EQ(library().customWorkspaceDir(), ws + "2");
    EXPECT_EQ(library().lastLoadedFile(), "/some/file.kmo.json");
}

TEST_F(Library, InitCreatesTheUserFolder)
{
    // init() must recreate a user folder that has been removed, and its path ends in "/motions".
    QDir(userDir()).removeRecursively();
    library().init();
    EXPECT_TRUE(QFileInfo(userDir()).isDir());
    EXPECT_TRUE(userDir().endsWith("/motions"));
}

TEST_F(Library, SaveRescansAndRemembersTheFile)
{
    library().init();
    const QString path = userDir() + "/new.kmo.json";
    MotionSequence seq = motionWithKeyframes("Saved", 3);
    // Saving rescans, so the new file is found at once with its 3 keyframes. It also becomes the
    // last loaded file, both in memory and in QSettings.
    ASSERT_TRUE(library().saveMotion(seq, path));
    const MotionLibrary::MotionItem* item = library().findItemByPath(path);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->keyframeCount, 3);
    EXPECT_EQ(library().lastLoadedFile(), path);
    EXPECT_EQ(QSettings("Orvane", "KolvantoMotion").value("lastLoadedFile").toString(), path);
}

TEST_F(Library, DeleteRemovesOnlyExistingWritableFiles)
{
    writeMotion(userDir() + "/gone.kmo.json", "Gone", 1);
    library().init();
    struct Case
    {
        QString path;
        bool result;
    };
    // Order matters: the second case deletes the same path again after the first has removed it.
    // The resource path cannot be deleted.
    const Case cases[] = {{userDir() + "/gone.kmo.json", true},
                          {userDir() + "/gone.kmo.json", false},
                          {userDir() + "/never.kmo.json", false},
                          {":/motions/bow.kmo.json", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const bool listedBefore = library().findItemByPath(c.path) != nullptr;
        EXPECT_EQ(library().deleteMotion(c.path), c.result);
        const bool listedAfter = library().findItemByPath(c.path) != nullptr;
        // An item disappears from the list only when deletion succeeded.
        EXPECT_EQ(listedAfter, listedBefore && !c.result);
        // For every case, a file is listed exactly when it exists. For the resource path this
        // holds whether or not that preset is compiled in.
        EXPECT_EQ(QFileInfo::exists(c.path), listedAfter);
    }
}

} // namespace

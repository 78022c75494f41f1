// File > Export in the studio window: the dialog offers the transmit rate, the file is what
// the exporter makes of the motion the player holds.

#include "FileDialogAnswer.h"
#include "MosquittoBroker.h"
#include "NextModal.h"
#include "StudioTestSupport.h"
#include "motion/MotionExporter.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "views/MotionExportDialog.h"
#include "views/MotionLibraryWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

// Answers the next export dialog: notes the rate it offered, picks a format and rate.
class ExportDialogAnswer
{
public:
    // accept chooses between taking the dialog and cancelling it; formatIndex and rateHz are
    // applied only when accepting, so (true, 1, 40) selects the combo's second entry and sets 40
    // Hz.
    ExportDialogAnswer(bool accept, int formatIndex, int rateHz)
        : m_accept(accept), m_formatIndex(formatIndex), m_rateHz(rateHz)
    {}

    bool seen() const { return m_next.seen(); }
    int offeredRate() const { return m_offeredRate; }
    QString offeredFormat() const { return m_offeredFormat; }

private:
    // Both offered values are read before anything changes, so they report the dialog's own
    // defaults; a rejecting answer stops there.
    void answer(MotionExportDialog* dialog)
    {
        auto* rate = dialog->findChild<QSpinBox*>(QStringLiteral("exportRateSpin"));
        m_offeredRate = rate->value();
        m_offeredFormat =
            dialog->findChild<QComboBox*>(QStringLiteral("exportFormatCombo"))->currentText();
        if (!m_accept) {
            dialog->reject();
            return;
        }
        dialog->findChild<QComboBox*>(QStringLiteral("exportFormatCombo"))
            ->setCurrentIndex(m_formatIndex);
        rate->setValue(m_rateHz);
        // Queued, so accept() runs from the event loop after this handler returns instead of
        // inside it; the reject path above calls straight through.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }

    bool m_accept;
    int m_formatIndex;
    int m_rateHz;
    int m_offeredRate = 0;
    QString m_offeredFormat;
    // Last, so that it starts polling once everything it fills in exists.
    NextModal<MotionExportDialog> m_next{[this](MotionExportDialog* dialog) { answer(dialog); }};
};

// Finds the action whose text is exactly "&File" and has a submenu, then its "Export..." entry;
// texts must match with their ampersands. A miss gives nullptr, which only the first test checks
// before triggering.
QAction* exportAction(MainWindow& window)
{
    for (QAction* menu : window.menuBar()->actions()) {
        if (menu->text() != QStringLiteral("&File") || !menu->menu())
            continue;
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == QStringLiteral("Export..."))
                return action;
        }
    }
    return nullptr;
}

class MainWindowExportTest : public ::testing::Test
{
protected:
    MainWindowExportTest()
    {
        // Written before the Studio is built, so the new window starts from these settings; the
        // first test expects the dialog to offer this 25 as its rate.
        writeOfflineSettings(25);
        studio = std::make_unique<Studio>();
    }

    // The library is refreshed so the resource file is listed, and the selection is checked before
    // Load is pressed.
    void loadPreset(const QString& path)
    {
        auto* library = studio->window().findChild<MotionLibraryWidget*>();
        library->refresh();
        library->selectFile(path);
        ASSERT_EQ(library->selectedFilePath(), path);
        studio->click(QStringLiteral("📂 Load"));
    }

    // Held by pointer so a test can destroy the window and build a new one on the same settings.
    std::unique_ptr<Studio> studio;
};

TEST_F(MainWindowExportTest, ExportsTheMotionThePlayerHoldsInTheChosenFormatAndRate)
{
    loadPreset(QStringLiteral(":/motions/wave.kmo.json"));
    // The loop box is the user's choice and the export follows it.
    studio->timelineCheck(QStringLiteral("🔁 Loop"))->setChecked(true);
    QAction* action = exportAction(studio->window());
    ASSERT_NE(action, nullptr);

    const QString target = MotionLibrary::instance()->defaultUserDir() + "/wave_table.h";
    QFile::remove(target);
    ExportDialogAnswer options(true, 1, 40);
    FileDialogAnswer file(target);
    action->trigger();
    ASSERT_TRUE(options.seen());
    ASSERT_TRUE(file.seen());
    EXPECT_EQ(options.offeredRate(), 25);
    EXPECT_EQ(file.title(), QStringLiteral("Export Motion"));
    EXPECT_EQ(file.offeredFile(), MotionLibrary::instance()->defaultUserDir() + "/wave.h");
    EXPECT_EQ(file.filters(), QStringList{QStringLiteral("C header (*.h)")});
    EXPECT_EQ(studio->status(), QStringLiteral("Exported motion to '%1'").arg(target));

    // The expected file is rendered separately: the player's sequence with its loop field set to
    // match the ticked box, at the chosen 40 Hz, under the name wave although the file is
    // wave_table.h.
    MotionSequence played = studio->player()->sequence();
    ASSERT_TRUE(studio->player()->loop());
    played.loop = true;
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(),
              MotionExporter(played, 40).render(MotionExporter::Format::CHeader, "wave"));
}

TEST_F(MainWindowExportTest, CancellingTheDialogAsksForNoFileAndWritesNothing)
{
    const QString before = studio->status();
    // Rejecting returns before format and rate are applied, so 0 and 20 go unused; the empty file
    // answer only notices a file dialog, which must not appear.
    ExportDialogAnswer options(false, 0, 20);
    FileDialogAnswer file(QString{});
    // The dialogs are modal: by the time the action returns, everything has happened.
    exportAction(studio->window())->trigger();
    EXPECT_TRUE(options.seen());
    EXPECT_FALSE(file.seen());
    EXPECT_EQ(studio->status(), before);
}

// The format, rate and folder of the last export are offered again after a restart.
TEST_F(MainWindowExportTest, TheLastExportsChoicesAreOfferedAfterARestart)
{
    const QString folder = MotionLibrary::instance()->defaultUserDir() + "/exports";
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        ExportDialogAnswer options(true, 1, 40);
        FileDialogAnswer file(folder + "/first.h");
        exportAction(studio->window())->trigger();
        ASSERT_TRUE(file.seen());
        // The first export offers the CSV entry; index 1 picks the entry the restarted window
        // offers as the C header.
        EXPECT_EQ(options.offeredFormat(),
                  QStringLiteral("CSV table (time_ms and every channel's PWM value per row)"));
    }
    // Resetting first means the old window is gone before the new one starts, so the new one sees
    // only what the settings kept.
    studio.reset();
    studio = std::make_unique<Studio>();
    ExportDialogAnswer options(false, 0, 0);
    exportAction(studio->window())->trigger();
    ASSERT_TRUE(options.seen());
    EXPECT_EQ(options.offeredFormat(), QStringLiteral("C header for a microcontroller"));
    EXPECT_EQ(options.offeredRate(), 40);

    // Accepting reaches the file dialog; its empty answer cancels, but the file it offered shows
    // the starting folder.
    ExportDialogAnswer accept(true, 1, 40);
    FileDialogAnswer file(QString{});
    exportAction(studio->window())->trigger();
    ASSERT_TRUE(file.seen());
    EXPECT_EQ(QFileInfo(file.offeredFile()).absolutePath(), folder);
}

} // namespace

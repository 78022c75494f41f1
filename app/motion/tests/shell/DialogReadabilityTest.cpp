// Every dialog and message box the studio opens is readable: each is a real window on the
// (virtual) screen, photographed there, and its text measured against its own ground.

#include "FileDialogAnswer.h"
#include "InputDialogAnswer.h"
#include "MessageBoxAnswer.h"
#include "MosquittoBroker.h"
#include "NextModal.h"
#include "StudioTestSupport.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionSequence.h"
#include "views/MotionLibraryWidget.h"
#include "views/MotionPropertiesDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

// Legible text needs 4.5:1 (WCAG AA); light text on a light ground is about 1:1.
constexpr double kReadableContrast = 4.5;

double relativeLuminance(QRgb colour)
{
    const auto linear = [](int value) {
        const double s = value / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
}

// Contrast between the commonest colour of a region (its ground) and the colour that
// stands out most from it (its text).
double textContrast(const QImage& image, const QRect& region)
{
    QHash<QRgb, int> counts;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb ground = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(ground))
            ground = it.key();
    const double groundLuminance = relativeLuminance(ground);
    double text = groundLuminance;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double l = relativeLuminance(it.key());
        if (std::abs(l - groundLuminance) > std::abs(text - groundLuminance))
            text = l;
    }
    return (std::max(text, groundLuminance) + 0.05) / (std::min(text, groundLuminance) + 0.05);
}

// What the screen shows of a region of a window, once the window has painted something
// there (more than one colour).
QImage screenshotOf(QWidget* window, const QRect& region)
{
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    QImage shot;
    const bool painted = QTest::qWaitFor(
        [&] {
            shot = window->screen()->grabWindow(window->winId()).toImage();
            QHash<QRgb, bool> colours;
            for (int y = region.top(); y <= region.bottom() && colours.size() < 2; ++y)
                for (int x = region.left(); x <= region.right(); ++x)
                    colours.insert(shot.pixel(x, y), true);
            return colours.size() > 1;
        },
        5000);
    EXPECT_TRUE(painted) << "nothing painted in the region";
    return shot;
}

QRect regionIn(QWidget* window, QWidget* part)
{
    return QRect(part->mapTo(window, QPoint(0, 0)), part->size());
}

void expectReadableLabel(QMessageBox* box)
{
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    const QRect region = regionIn(box, label);
    EXPECT_GE(textContrast(screenshotOf(box, region), region), kReadableContrast)
        << box->windowTitle().toStdString() << ": " << label->text().toStdString();
}

class DialogReadabilityTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        writeLinkSettings(
            {kolvanto::test::freeLoopbackPort(), QStringLiteral("offline"), false, 20});
    }

    QString userMotion(const QString& fileName)
    {
        const QString dir = MotionLibrary::instance()->defaultUserDir();
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + fileName;
    }

    Studio studio;
};

TEST_F(DialogReadabilityTest, AboutBox)
{
    QAction* about = nullptr;
    for (QAction* action : studio.window().menuBar()->findChildren<QAction*>())
        if (action->text() == QStringLiteral("About Kolvanto Motion"))
            about = action;
    ASSERT_NE(about, nullptr);
    NextModal<QMessageBox> probe([](QMessageBox* box) {
        expectReadableLabel(box);
        box->accept();
    });
    about->trigger();
    EXPECT_TRUE(probe.seen());
}

TEST_F(DialogReadabilityTest, LoadErrorBox)
{
    const QString bad = userMotion(QStringLiteral("unreadable.kmo.json"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    file.close();
    NextModal<QMessageBox> probe([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Load Error"));
        expectReadableLabel(box);
        box->accept();
    });
    emit studio.window().findChild<MotionLibraryWidget*>()->motionLoadRequested(bad);
    EXPECT_TRUE(probe.seen());
}

// The save dialog's file list, and the question it asks before replacing a file.
TEST_F(DialogReadabilityTest, SaveDialogListAndOverwriteQuestion)
{
    MotionSequence motion = MotionSequence::createDefaultStandby();
    const QString existing = userMotion(QStringLiteral("existing.kmo.json"));
    ASSERT_TRUE(motion.saveToFile(existing.toStdString()));
    studio.click(QStringLiteral("+ New"));
    InputDialogAnswer name;

    bool questionSeen = false;
    std::unique_ptr<NextModal<QMessageBox>> question;
    NextModal<QFileDialog> probe([&](QFileDialog* dialog) {
        chooseFile(dialog, existing);
        QAbstractItemView* list = nullptr;
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
            if (view->isVisible() && view->model() && view->objectName() != "sidebar")
                list = view;
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) > 0; }, 5000));
        const QRect region = regionIn(dialog, list->viewport());
        EXPECT_GE(textContrast(screenshotOf(dialog, region), region), kReadableContrast)
            << "file list";

        question = std::make_unique<NextModal<QMessageBox>>([&, dialog](QMessageBox* box) {
            questionSeen = true;
            expectReadableLabel(box);
            box->button(QMessageBox::No)->click();
            QTimer::singleShot(0, dialog, &QFileDialog::reject);
        });
        // The directory listing may land after the first selection and replace it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (dialog->selectedFiles().value(0) != existing)
                    chooseFile(dialog, existing);
                return dialog->selectedFiles().value(0) == existing;
            },
            5000));
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    studio.click(QStringLiteral("💾 Save"));
    EXPECT_TRUE(probe.seen());
    EXPECT_TRUE(questionSeen) << studio.status().toStdString();
}

// The name asked before a first save and the motion's properties: every label they show.
TEST_F(DialogReadabilityTest, NameQuestionAndPropertiesDialog)
{
    const auto expectReadableLabels = [](QDialog* dialog) {
        int checked = 0;
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->text().isEmpty() || !label->isVisible())
                continue;
            const QRect region = regionIn(dialog, label);
            EXPECT_GE(textContrast(screenshotOf(dialog, region), region), kReadableContrast)
                << dialog->windowTitle().toStdString() << ": " << label->text().toStdString();
            ++checked;
        }
        EXPECT_GT(checked, 0) << dialog->windowTitle().toStdString();
        dialog->reject();
    };
    {
        NextModal<QInputDialog> probe(expectReadableLabels);
        studio.click(QStringLiteral("💾 Save"));
        EXPECT_TRUE(probe.seen());
    }
    QAction* properties = nullptr;
    for (QAction* action : studio.window().menuBar()->findChildren<QAction*>())
        if (action->text() == QStringLiteral("Motion Properties..."))
            properties = action;
    ASSERT_NE(properties, nullptr);
    NextModal<MotionPropertiesDialog> probe(expectReadableLabels);
    properties->trigger();
    EXPECT_TRUE(probe.seen());
}

} // namespace

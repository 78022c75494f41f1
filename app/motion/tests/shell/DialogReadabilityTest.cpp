// Every dialog and message box the studio opens is readable: each is a real window on the
// (virtual) screen, photographed there, and its text measured against its own ground. Every
// control is also rendered in each state a user meets it in (as it is, focused, hovered,
// disabled) and its text and glyphs (arrows, check marks) measured the same way.

#include "FileDialogAnswer.h"
#include "InputDialogAnswer.h"
#include "MessageBoxAnswer.h"
#include "MosquittoBroker.h"
#include "NextModal.h"
#include "StudioTestSupport.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionSequence.h"
#include "selfupdate/SelfUpdateController.h"
#include "shell/SelfUpdateDialog.h"
#include "views/FeasibilityReportDialog.h"
#include "views/MotionExportDialog.h"
#include "views/MotionLibraryWidget.h"
#include "views/MotionPropertiesDialog.h"
#include "views/SettingsDialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHash>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

// Legible text needs 4.5:1 (WCAG AA); light text on a light ground is about 1:1. Glyphs
// (arrows, check marks) need 3:1, as other graphics that carry meaning.
constexpr double kReadableContrast = 4.5;
// The 3:1 minimum applied to arrows, check marks and icon-only tool buttons.
constexpr double kGlyphContrast = 3.0;

// Linearises each 8-bit channel, then weights it by its share of perceived brightness. Black gives
// 0.0 and white gives 1.0, because the three weights sum to 1.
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
    // Alpha is forced opaque, so the same colour with different alpha is counted once.
    QHash<QRgb, int> counts;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    // Keys always carry full alpha, so 0 is never a key and its count reads as 0; the first colour
    // seen therefore replaces it. On a tie the colour met first in hash order stays the ground.
    QRgb ground = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(ground))
            ground = it.key();
    const double groundLuminance = relativeLuminance(ground);
    // Starting text at the ground means a single-colour region yields a ratio of 1, which fails
    // every threshold.
    double text = groundLuminance;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double l = relativeLuminance(it.key());
        if (std::abs(l - groundLuminance) > std::abs(text - groundLuminance))
            text = l;
    }
    // Lighter luminance plus 0.05 over darker plus 0.05. Black on white gives 1.05 / 0.05 = 21,
    // and equal colours give 1.
    return (std::max(text, groundLuminance) + 0.05) / (std::min(text, groundLuminance) + 0.05);
}

// What the screen shows of a region of a window, once the window has painted something
// there (more than one colour).
QImage screenshotOf(QWidget* window, const QRect& region)
{
    // Regrabs the window for up to 5000 ms until the region shows at least two colours. If it
    // never does, the last grab is still returned, and its contrast then measures 1.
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

// The part's rectangle in the window's coordinates: its own top-left mapped into the window, with
// its own size.
QRect regionIn(QWidget* window, QWidget* part)
{
    return QRect(part->mapTo(window, QPoint(0, 0)), part->size());
}

void expectReadableLabel(QMessageBox* box)
{
    // Finds the box's text label by the object name QMessageBox gives it.
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    const QRect region = regionIn(box, label);
    EXPECT_GE(textContrast(screenshotOf(box, region), region), kReadableContrast)
        << box->windowTitle().toStdString() << ": " << label->text().toStdString();
}

// One part of a control that must stand out: its text, or a glyph drawn by the style.
struct ControlPart
{
    QRect region; // in the control's coordinates
    // Minimum contrast for this part: kReadableContrast for text, kGlyphContrast for glyphs.
    double needed;
    // Name of the part, used only in failure messages.
    const char* what;
};

// Shrinks the rectangle by px on every side to leave out a frame. A 40x20 rect inset by 3 becomes
// 34x14.
QRect inset(const QRect& rect, int px)
{
    return rect.adjusted(px, px, -px, -px);
}

// Whether the spin box can still step in that direction. At its maximum the up arrow is not
// measured, and at its minimum the down arrow. Spin box types other than these two return false.
bool canStep(QAbstractSpinBox* spin, int direction)
{
    if (auto* ints = qobject_cast<QSpinBox*>(spin))
        return direction > 0 ? ints->value() < ints->maximum() : ints->value() > ints->minimum();
    if (auto* reals = qobject_cast<QDoubleSpinBox*>(spin))
        return direction > 0 ? reals->value() < reals->maximum()
                             : reals->value() > reals->minimum();
    return false;
}

// The style's rectangles for the up and down arrows, kept only for arrows that can still step. A
// spin box with NoButtons yields no parts.
std::vector<ControlPart> spinBoxArrows(QAbstractSpinBox* spin)
{
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.frame = spin->hasFrame();
    option.buttonSymbols = spin->buttonSymbols();
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    std::vector<ControlPart> parts;
    if (spin->buttonSymbols() == QAbstractSpinBox::NoButtons)
        return parts;
    const auto arrow = [&](QStyle::SubControl which) {
        return spin->style()->subControlRect(QStyle::CC_SpinBox, &option, which, spin);
    };
    if (canStep(spin, 1))
        parts.push_back({arrow(QStyle::SC_SpinBoxUp), kGlyphContrast, "up arrow"});
    if (canStep(spin, -1))
        parts.push_back({arrow(QStyle::SC_SpinBoxDown), kGlyphContrast, "down arrow"});
    return parts;
}

// The text area is measured only when the box has text, and the indicator only when it is checked,
// since an unchecked box has no mark to measure.
std::vector<ControlPart> checkBoxParts(QCheckBox* box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const auto element = [&](QStyle::SubElement which) {
        return box->style()->subElementRect(which, &option, box);
    };
    std::vector<ControlPart> parts;
    if (!box->text().isEmpty())
        parts.push_back({element(QStyle::SE_CheckBoxContents), kReadableContrast, "text"});
    if (box->isChecked())
        parts.push_back({element(QStyle::SE_CheckBoxIndicator), kGlyphContrast, "check mark"});
    return parts;
}

// The arrow is always measured; the edit field only when it shows text.
std::vector<ControlPart> comboBoxParts(QComboBox* combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.subControls = QStyle::SC_ComboBoxArrow | QStyle::SC_ComboBoxEditField;
    const auto part = [&](QStyle::SubControl which) {
        return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, which, combo);
    };
    std::vector<ControlPart> parts{{part(QStyle::SC_ComboBoxArrow), kGlyphContrast, "arrow"}};
    if (!combo->currentText().isEmpty())
        parts.push_back({part(QStyle::SC_ComboBoxEditField), kReadableContrast, "text"});
    return parts;
}

// A field's text cursor is no text: the region ends left of it (once it stands after the text).
QRect leftOfCursor(QRect region, QWidget* field)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        plain->moveCursor(QTextCursor::End);
    if (auto* rich = qobject_cast<QTextEdit*>(field))
        rich->moveCursor(QTextCursor::End);
    const QRect cursor = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    if (field->hasFocus() && cursor.isValid())
        region.setRight(std::min(region.right(), cursor.left() - 1));
    return region;
}

// What of a control must be readable; borders are left out (a bright border is no text).
std::vector<ControlPart> partsOf(QWidget* control)
{
    // Each type is tried in turn, and the first that matches decides. A scroll area that is
    // neither an item view nor a text edit falls through to no parts.
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text().isEmpty()
                   ? std::vector<ControlPart>{}
                   : std::vector<ControlPart>{{label->rect(), kReadableContrast, "text"}};
    if (auto* box = qobject_cast<QCheckBox*>(control))
        return checkBoxParts(box);
    // A tool button with text needs 4.5:1; one without text shows a glyph and needs 3:1.
    if (auto* tool = qobject_cast<QToolButton*>(control))
        return {{inset(tool->rect(), 2),
                 tool->text().isEmpty() ? kGlyphContrast : kReadableContrast,
                 tool->text().isEmpty() ? "glyph" : "text"}};
    if (auto* button = qobject_cast<QPushButton*>(control))
        return {{inset(button->rect(), 3), kReadableContrast, "text"}};
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return comboBoxParts(combo);
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(control))
        return spinBoxArrows(spin); // its text is the line edit inside, checked on its own
    if (auto* line = qobject_cast<QLineEdit*>(control)) {
        // Moves the cursor to the end without selecting, so leftOfCursor finds it after the text.
        line->end(false);
        return {{leftOfCursor(inset(line->rect(), 3), line), kReadableContrast, "text"}};
    }
    if (qobject_cast<QProgressBar*>(control))
        return {{inset(control->rect(), 3), kReadableContrast, "text"}};
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) {
        auto* view = qobject_cast<QAbstractItemView*>(area);
        // An item view with no model, or no rows under its root, is skipped.
        if (view && (!view->model() || view->model()->rowCount(view->rootIndex()) == 0))
            return {}; // an empty list draws nothing to read
        // The viewport is measured rather than the whole area, so scroll bars and the frame are
        // left out.
        if (view || qobject_cast<QPlainTextEdit*>(area) || qobject_cast<QTextEdit*>(area))
            return {{leftOfCursor(QRect(area->viewport()->mapTo(area, QPoint(0, 0)),
                                        area->viewport()->size()),
                                  area),
                     kReadableContrast, "text"}};
    }
    return {};
}

// Text for an empty field, so that what a user would type is what gets measured.
void typeIntoIfEmpty(QWidget* control)
{
    // Only empty fields get text; fields that already show text keep it.
    if (auto* line = qobject_cast<QLineEdit*>(control); line && line->text().isEmpty())
        line->setText(QStringLiteral("Typed 42"));
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control);
        plain && plain->toPlainText().isEmpty())
        plain->setPlainText(QStringLiteral("Typed text"));
    if (auto* rich = qobject_cast<QTextEdit*>(control); rich && rich->toPlainText().isEmpty())
        rich->setPlainText(QStringLiteral("Typed text"));
}

// measured counts grabbed parts, and the other three count controls actually put into each state.
struct StateCounts
{
    int measured = 0;
    int focused = 0;
    int hovered = 0;
    int disabled = 0;
};

// Renders each part of the control as the window paints it now and measures it.
void expectPartsReadable(QWidget* window, QWidget* control, const QString& state,
                         StateCounts& counts)
{
    // Processes pending events so a state just set is painted before the grab.
    QApplication::processEvents();
    for (const ControlPart& part : partsOf(control)) {
        const QRect region(control->mapTo(window, part.region.topLeft()), part.region.size());
        // Parts under 3 px wide or high are skipped and not counted.
        if (region.width() < 3 || region.height() < 3)
            continue;
        // Renders the window's widgets for this region directly, not from the screen.
        const QImage image = window->grab(region).toImage();
        ++counts.measured;
        EXPECT_GE(textContrast(image, image.rect()), part.needed)
            << window->windowTitle().toStdString() << ": " << control->metaObject()->className()
            << " '" << control->objectName().toStdString() << "' " << part.what << ", "
            << state.toStdString();
    }
}

// Only these widgets are focused, hovered and disabled; labels and other widgets are measured as
// shown only.
bool isControl(QWidget* widget)
{
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
           qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QAbstractScrollArea*>(widget);
}

// Every visible label and control of a window, in each state it can be put in.
StateCounts expectReadableControls(QWidget* window)
{
    // Focus changes only take effect in the active window.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    StateCounts counts;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        // Skips hidden widgets and any that belong to another top-level window, since their
        // rectangles do not map into this window.
        if (!control->isVisible() || control->window() != window)
            continue;
        typeIntoIfEmpty(control);
        expectPartsReadable(window, control, QStringLiteral("as shown"), counts);
        if (!isControl(control) || !control->isEnabled())
            continue;
        // Only tab-focusable controls are focused, and the state counts only if focus arrives
        // within 1 s.
        if (control->focusPolicy() & Qt::TabFocus) {
            control->setFocus(Qt::TabFocusReason);
            if (QTest::qWaitFor([&] { return control->hasFocus(); }, 1000)) {
                ++counts.focused;
                expectPartsReadable(window, control, QStringLiteral("focused"), counts);
            }
        }
        if (qobject_cast<QAbstractButton*>(control)) {
            QTest::mouseMove(control);
            if (QTest::qWaitFor([&] { return control->underMouse(); }, 1000)) {
                ++counts.hovered;
                expectPartsReadable(window, control, QStringLiteral("hovered"), counts);
            }
            // Moves the pointer to the window's corner so this control is no longer hovered when
            // the next one is measured.
            QTest::mouseMove(window, QPoint(1, 1));
        }
        // Each enabled control is disabled, measured and enabled again, so the window is left as
        // it was found.
        control->setEnabled(false);
        ++counts.disabled;
        expectPartsReadable(window, control, QStringLiteral("disabled"), counts);
        control->setEnabled(true);
    }
    // A window in which nothing was measured would pass every check, so at least one measured part
    // is required.
    EXPECT_GT(counts.measured, 0) << window->windowTitle().toStdString();
    return counts;
}

class DialogReadabilityTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { writeOfflineSettings(); }

    // A path in the library's default user folder, creating the folder first if it is missing.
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
    // Finds the entry by its menu text; if several match, the last one wins.
    QAction* about = nullptr;
    for (QAction* action : studio.window().menuBar()->findChildren<QAction*>())
        if (action->text() == QStringLiteral("About Kolvanto Motion"))
            about = action;
    ASSERT_NE(about, nullptr);
    // The handler checks the box's text and accepts it, which closes the box.
    NextModal<QMessageBox> probe([](QMessageBox* box) {
        expectReadableLabel(box);
        box->accept();
    });
    about->trigger();
    EXPECT_TRUE(probe.seen());
}

TEST_F(DialogReadabilityTest, LoadErrorBox)
{
    // Writes a file that is not valid JSON, then asks for it to be loaded, expecting a "Load
    // Error" box.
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
    // Saving a motion at this path first gives the save dialog a file to replace.
    const QString existing = userMotion(QStringLiteral("existing.kmo.json"));
    ASSERT_TRUE(motion.saveToFile(existing.toStdString()));
    studio.click(QStringLiteral("+ New"));
    InputDialogAnswer name;

    bool questionSeen = false;
    std::unique_ptr<NextModal<QMessageBox>> question;
    NextModal<QFileDialog> probe([&](QFileDialog* dialog) {
        chooseFile(dialog, existing);
        QAbstractItemView* list = nullptr;
        // The file list is taken as the last visible view that has a model and is not named
        // sidebar.
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
            if (view->isVisible() && view->model() && view->objectName() != "sidebar")
                list = view;
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) > 0; }, 5000));
        const QRect region = regionIn(dialog, list->viewport());
        EXPECT_GE(textContrast(screenshotOf(dialog, region), region), kReadableContrast)
            << "file list";

        // Armed before the dialog is accepted, so the overwrite question is caught. It answers No,
        // then rejects the file dialog on a zero-delay timer once the question is gone.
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
        // Queued, so accept runs after this handler returns.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    studio.click(QStringLiteral("💾 Save"));
    EXPECT_TRUE(probe.seen());
    EXPECT_TRUE(questionSeen) << studio.status().toStdString();
}

// The name asked before a first save and the motion's properties: every label they show.
TEST_F(DialogReadabilityTest, NameQuestionAndPropertiesDialog)
{
    // Every visible label with text is measured. At least one is required, and the dialog is then
    // rejected.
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

// The first action of the window with exactly this text, or nullptr.
QAction* actionNamed(QWidget* window, const QString& text)
{
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Every dialog the studio opens from its window, each control in every state.
TEST_F(DialogReadabilityTest, EveryDialogsControlsInEveryState)
{
    // The bow has keyframes off balance, so Fix Balance has something to show.
    ASSERT_TRUE(studio.window().loadMotionFile(QStringLiteral(":/motions/bow.kmo.json")));
    // What opens each: a button of the window or an entry of its menus.
    const QString dialogs[] = {
        QStringLiteral("⚙ Settings"),
        QStringLiteral("Motion Properties..."),
        QStringLiteral("Export..."),
        QStringLiteral("Check Motion"),
        QStringLiteral("Fit to Servo Speed..."),
        QStringLiteral("Fix Balance of All Keyframes"),
        QStringLiteral("About Kolvanto Motion"),
    };
    for (const QString& opener : dialogs) {
        SCOPED_TRACE(opener.toStdString());
        QAction* action = actionNamed(&studio.window(), opener);
        // When no action has this text, a window button with this label is used instead.
        QAbstractButton* button = action ? nullptr : studio.button(opener);
        ASSERT_TRUE(action || button);
        StateCounts counts;
        NextModal<QDialog> probe([&](QDialog* dialog) {
            counts = expectReadableControls(dialog);
            // Queued, so rejecting the dialog waits until measuring is finished.
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        });
        action ? action->trigger() : button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return probe.seen(); }, 10000));
        // Each dialog must have given at least one control focused, one hovered and one disabled.
        EXPECT_GT(counts.focused, 0);
        EXPECT_GT(counts.hovered, 0);
        EXPECT_GT(counts.disabled, 0);
    }
    // The name question that Save opens gets the same check; its counts are not required to be
    // positive.
    NextModal<QInputDialog> probe([](QInputDialog* dialog) {
        expectReadableControls(dialog);
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    studio.click(QStringLiteral("💾 Save"));
    EXPECT_TRUE(probe.seen());
}

// The update dialog with a release on offer: some of its buttons are disabled then.
TEST_F(DialogReadabilityTest, UpdateDialogControlsInEveryState)
{
    // An offered release whose version code is above the current one.
    selfupdate::UpdateState offer;
    offer.phase = selfupdate::UpdatePhase::Available;
    offer.currentVersionName = "1.0.0";
    offer.currentVersionCode = 10000;
    offer.manifest.versionName = "1.1.0";
    offer.manifest.versionCode = 10100;
    offer.manifest.sizeBytes = 2048;
    offer.manifest.releaseNotes = "Smoother turns.";
    // The dialog gets an empty controller pointer, so the shown state comes only from
    // applyUpdateState.
    kolvanto::SelfUpdateDialog dialog(std::shared_ptr<selfupdate::SelfUpdateController>(),
                                      QStringLiteral("Kolvanto Motion"), &studio.window());
    dialog.applyUpdateState(offer);
    dialog.show();
    int disabledShown = 0;
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        disabledShown += button->isVisible() && !button->isEnabled();
    EXPECT_GT(disabledShown, 0) << "the offer shows no disabled button";
    const StateCounts counts = expectReadableControls(&dialog);
    EXPECT_GT(counts.hovered, 0);
}

// The main window's own controls, narrow enough that the tool bar overflows.
TEST_F(DialogReadabilityTest, WindowControlsInEveryState)
{
    // At 1000 px wide the tool bar no longer fits, so its overflow button must appear before the
    // controls are measured.
    studio.window().resize(1000, 760);
    auto* overflow =
        studio.window().findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(overflow, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overflow->isVisible(); }, 5000));
    expectReadableControls(&studio.window());
}

} // namespace

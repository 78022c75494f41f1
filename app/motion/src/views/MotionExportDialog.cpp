/*
 * Asks for an export format and sample rate, then a file name, and writes the motion with
 * MotionExporter. exportMotion drives the whole path: it runs the modal options dialog, stores the
 * choices in the studio settings, proposes a name in the last export folder, remembers that
 * folder, and reports a failed write in a message box. Each combo item's data holds its format's
 * enum value, and the saved format is matched back through its file suffix, so restoreLastChoices
 * must run after the combo is filled. An empty return means cancelled or failed; otherwise it is
 * the path written.
 */
#include "views/MotionExportDialog.h"

#include "motion/MotionLibrary.h"
#include "views/StudioSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QMessageBox>
#include <QSpinBox>

namespace {

// The last export's choices; the format by its file suffix, which names it for good.
const QString kFormatKey = QStringLiteral("export/format");
// The rate is stored in hertz and read back as the spin box value.
const QString kRateKey = QStringLiteral("export/rate_hz");
// The folder of the last export file is kept so the next save dialog opens there.
const QString kFolderKey = QStringLiteral("export/folder");

struct FormatChoice
{
    const char* label;
    MotionExporter::Format format;
};

// The order of this table sets the combo's order, and the first entry is selected when no saved
// suffix matches.
const FormatChoice kFormats[] = {
    {"CSV table (time_ms and every channel's PWM value per row)", MotionExporter::Format::Csv},
    {"C header for a microcontroller", MotionExporter::Format::CHeader},
    {"Robot SET_PWM frames (binary)", MotionExporter::Format::SetPwmFrames},
};

const char* filterName(MotionExporter::Format format)
{
    switch (format) {
    case MotionExporter::Format::Csv:
        return "CSV table";
    case MotionExporter::Format::CHeader:
        return "C header";
    case MotionExporter::Format::SetPwmFrames:
        return "SET_PWM frames";
    }
    // Reached only for a value outside the three listed formats.
    return "";
}

} // namespace

MotionExportDialog::MotionExportDialog(int txRateHz, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Export Motion"));
    auto* layout = new QFormLayout(this);

    formatCombo = new QComboBox(this);
    formatCombo->setObjectName(QStringLiteral("exportFormatCombo"));
    for (const FormatChoice& choice : kFormats)
        formatCombo->addItem(QString::fromUtf8(choice.label), static_cast<int>(choice.format));
    layout->addRow(QStringLiteral("Format:"), formatCombo);

    rateSpin = new QSpinBox(this);
    rateSpin->setObjectName(QStringLiteral("exportRateSpin"));
    rateSpin->setRange(MotionExporter::kMinRateHz, MotionExporter::kMaxRateHz);
    rateSpin->setSuffix(QStringLiteral(" Hz"));
    // This runs after setRange, so a saved rate outside the exporter's limits is clamped into the
    // range by the spin box.
    restoreLastChoices(txRateHz);
    rateSpin->setToolTip(QStringLiteral("Frames per second; frame k at k × 1000 / rate whole "
                                        "milliseconds, as the studio streams"));
    layout->addRow(QStringLiteral("Sample rate:"), rateSpin);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
}

void MotionExportDialog::restoreLastChoices(int txRateHz)
{
    const QSettings settings = studioSettings();
    const QString suffix = settings.value(kFormatKey).toString();
    // Every item is compared, and with no match the combo stays on its first item.
    for (int i = 0; i < formatCombo->count(); ++i) {
        const auto format = static_cast<MotionExporter::Format>(formatCombo->itemData(i).toInt());
        if (suffix == QString::fromUtf8(MotionExporter::fileSuffix(format)))
            formatCombo->setCurrentIndex(i);
    }
    // With no saved rate, the studio's own transmit rate is offered.
    rateSpin->setValue(settings.value(kRateKey, txRateHz).toInt());
}

void MotionExportDialog::rememberChoices() const
{
    QSettings settings = studioSettings();
    settings.setValue(kFormatKey, QString::fromUtf8(MotionExporter::fileSuffix(format())));
    settings.setValue(kRateKey, rateHz());
}

MotionExporter::Format MotionExportDialog::format() const
{
    // The item data holds the enum's integer value, set when the combo was filled.
    return static_cast<MotionExporter::Format>(formatCombo->currentData().toInt());
}

int MotionExportDialog::rateHz() const
{
    return rateSpin->value();
}

QString MotionExportDialog::fileFilter() const
{
    // The filter pairs the short format name with a pattern for its suffix, so the save dialog
    // lists only files of the chosen format.
    return QStringLiteral("%1 (*%2)")
        .arg(QString::fromUtf8(filterName(format())),
             QString::fromUtf8(MotionExporter::fileSuffix(format())));
}

QString MotionExportDialog::exportMotion(const MotionSequence& motion, const QString& baseName,
                                         int txRateHz, QWidget* parent)
{
    MotionExportDialog options(txRateHz, parent);
    if (options.exec() != QDialog::Accepted)
        return QString();
    // The choices are stored as soon as the options are accepted, even if the file dialog is then
    // cancelled.
    options.rememberChoices();
    const QString folder =
        studioSettings().value(kFolderKey, MotionLibrary::instance()->defaultUserDir()).toString();
    const QString path = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Export Motion"),
        folder + QLatin1Char('/') + baseName +
            QString::fromUtf8(MotionExporter::fileSuffix(options.format())),
        options.fileFilter());
    if (path.isEmpty())
        return QString();
    // The folder is stored before the write, so it is kept even when the export then fails.
    studioSettings().setValue(kFolderKey, QFileInfo(path).absolutePath());
    std::string error;
    if (!MotionExporter(motion, options.rateHz())
             .writeFile(options.format(), baseName.toStdString(), path.toStdString(), error)) {
        QMessageBox::warning(
            parent, QStringLiteral("Export Error"),
            QStringLiteral("Failed to export motion:\n%1").arg(QString::fromStdString(error)));
        // A failed write returns empty just like a cancel, after the user has seen the exporter's
        // error.
        return QString();
    }
    return path;
}

#include "views/MotionExportDialog.h"

#include "motion/MotionLibrary.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QMessageBox>
#include <QSpinBox>

namespace {

struct FormatChoice
{
    const char* label;
    MotionExporter::Format format;
};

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
    rateSpin->setValue(txRateHz);
    rateSpin->setToolTip(QStringLiteral("Frames per second; frame k at k × 1000 / rate whole "
                                        "milliseconds, as the studio streams"));
    layout->addRow(QStringLiteral("Sample rate:"), rateSpin);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
}

MotionExporter::Format MotionExportDialog::format() const
{
    return static_cast<MotionExporter::Format>(formatCombo->currentData().toInt());
}

int MotionExportDialog::rateHz() const
{
    return rateSpin->value();
}

QString MotionExportDialog::fileFilter() const
{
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
    const QString path = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Export Motion"),
        MotionLibrary::instance()->defaultUserDir() + QLatin1Char('/') + baseName +
            QString::fromUtf8(MotionExporter::fileSuffix(options.format())),
        options.fileFilter());
    if (path.isEmpty())
        return QString();
    std::string error;
    if (!MotionExporter(motion, options.rateHz())
             .writeFile(options.format(), baseName.toStdString(), path.toStdString(), error)) {
        QMessageBox::warning(
            parent, QStringLiteral("Export Error"),
            QStringLiteral("Failed to export motion:\n%1").arg(QString::fromStdString(error)));
        return QString();
    }
    return path;
}

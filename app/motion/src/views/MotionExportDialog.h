#pragma once

#include "motion/MotionExporter.h"

#include <QDialog>

class QComboBox;
class QSpinBox;

// Asks how to export the current motion for playback without the studio: the format and
// the sampling rate (offered at the rate the studio streams with).
class MotionExportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MotionExportDialog(int txRateHz, QWidget* parent = nullptr);

    MotionExporter::Format format() const;
    int rateHz() const;
    // The file dialog's filter for the chosen format, e.g. "C header (*.h)".
    QString fileFilter() const;

private:
    QComboBox* formatCombo = nullptr;
    QSpinBox* rateSpin = nullptr;
};

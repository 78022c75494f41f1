#pragma once

#include "motion/MotionExporter.h"

#include <QDialog>

class QComboBox;
class QSpinBox;

// Asks how to export the current motion for playback without the studio: the format and
// the sampling rate, as last chosen (the first time, CSV at the rate the studio streams
// with), and the file, in the folder of the last export.
class MotionExportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MotionExportDialog(int txRateHz, QWidget* parent = nullptr);

    // Asks for the format, the rate and the file, then writes the export of motion, named
    // after baseName. The written path; empty when the user cancelled or the export failed
    // (after saying why).
    static QString exportMotion(const MotionSequence& motion, const QString& baseName, int txRateHz,
                                QWidget* parent);

    MotionExporter::Format format() const;
    int rateHz() const;
    // The file dialog's filter for the chosen format, e.g. "C header (*.h)".
    QString fileFilter() const;

private:
    void restoreLastChoices(int txRateHz);
    void rememberChoices() const;

    QComboBox* formatCombo = nullptr;
    QSpinBox* rateSpin = nullptr;
};

#pragma once

#include <QString>

class QWidget;

// Asks where to save a motion. A name without a ".json" suffix gets ".kmo.json", so the
// library lists what was saved; replacing a file of that completed name is asked first.
class MotionSaveDialog
{
public:
    MotionSaveDialog() = delete;

    // Empty when the user cancelled.
    static QString askForPath(QWidget* parent, const QString& proposedPath);
    static QString withMotionSuffix(const QString& path);
    // The file types a motion is saved as and opened from.
    static QString fileFilter();
};

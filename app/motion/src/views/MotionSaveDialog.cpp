/*
 * Asks for a motion's save path through the standard save dialog, then completes a name without a
 * .json suffix with .kmo.json. A second replace question is asked only when that completion
 * changed the name and the completed file already exists.
 */
#include "views/MotionSaveDialog.h"

#include "views/PlainMessageBox.h"

#include <QFileDialog>
#include <QFileInfo>

QString MotionSaveDialog::withMotionSuffix(const QString& path)
{
    // Case is ignored, so "walk.JSON" stays as typed while "walk" becomes "walk.kmo.json".
    if (path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
        return path;
    return path + QStringLiteral(".kmo.json");
}

QString MotionSaveDialog::fileFilter()
{
    return QStringLiteral("Kolvanto Motion (*.kmo.json *.json)");
}

QString MotionSaveDialog::askForPath(QWidget* parent, const QString& proposedPath)
{
    const QString chosen = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Save Motion Sequence"), proposedPath, fileFilter());
    if (chosen.isEmpty())
        return {};
    const QString path = withMotionSuffix(chosen);
    // The dialog asked about the name as typed, not about the completed one.
    if (path != chosen && QFileInfo::exists(path) &&
        PlainMessageBox::question(parent, QStringLiteral("Save Motion Sequence"),
                                  QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                      .arg(QFileInfo(path).fileName())) != QMessageBox::Yes) {
        return {};
    }
    return path;
}

#pragma once

#include <QMessageBox>

// Message boxes whose text is never taken for markup: it may carry names and paths that
// came from files.
class PlainMessageBox
{
public:
    PlainMessageBox() = delete;

    static void warning(QWidget* parent, const QString& title, const QString& text);
    // Yes or No.
    static QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                                const QString& text);
    // Save, Discard or Cancel.
    static QMessageBox::StandardButton saveDiscardCancel(QWidget* parent, const QString& title,
                                                         const QString& text);

    // "Restore" (reported as Yes) or Discard; Escape picks neither.
    static QMessageBox::StandardButton restoreDiscard(QWidget* parent, const QString& title,
                                                      const QString& text);

private:
    static QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons);
};

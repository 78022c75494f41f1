/*
 * Thin wrappers around a modal QMessageBox. Each public helper picks an icon and a set of buttons,
 * then hands them to show, which turns the text format to plain text before running the box, so Qt
 * never guesses the text is rich text from what it contains. restoreDiscard builds its own box
 * because it has to relabel a button and choose the default. The result is the StandardButton that
 * was clicked.
 */
#include "views/PlainMessageBox.h"

#include <QPushButton>

void PlainMessageBox::warning(QWidget* parent, const QString& title, const QString& text)
{
    show(parent, QMessageBox::Warning, title, text, QMessageBox::Ok);
}

QMessageBox::StandardButton PlainMessageBox::question(QWidget* parent, const QString& title,
                                                      const QString& text)
{
    return show(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
}

QMessageBox::StandardButton
PlainMessageBox::saveDiscardCancel(QWidget* parent, const QString& title, const QString& text)
{
    return show(parent, QMessageBox::Warning, title, text,
                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
}

QMessageBox::StandardButton PlainMessageBox::restoreDiscard(QWidget* parent, const QString& title,
                                                            const QString& text)
{
    // Yes and Discard give the box no button with a reject role, so Escape has nothing to press.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::Discard,
                    parent);
    box.setTextFormat(Qt::PlainText);
    // Only the label changes, and the button keeps its Yes identity, so callers compare the result
    // with QMessageBox::Yes.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Restore"));
    // Enter chooses Restore, so the destructive Discard needs a deliberate click.
    box.setDefaultButton(QMessageBox::Yes);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton PlainMessageBox::show(QWidget* parent, QMessageBox::Icon icon,
                                                  const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // With standard buttons, exec returns the enum value of the button that was clicked, so the
    // cast gives it back unchanged.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

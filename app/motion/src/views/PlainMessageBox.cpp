#include "views/PlainMessageBox.h"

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

QMessageBox::StandardButton PlainMessageBox::show(QWidget* parent, QMessageBox::Icon icon,
                                                  const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

#pragma once

#include "NextModal.h"

#include <QFileDialog>
#include <QLineEdit>

// Puts a path in the dialog's file name box as a user would type it. selectFile() alone
// leaves the box as it was once the box has keyboard focus, and focus arrives whenever the
// window manager activates the dialog.
inline void chooseFile(QFileDialog* dialog, const QString& path)
{
    dialog->selectFile(path);
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
}

// Answers the next file dialog that opens, as a user would: notes how it was offered and
// either picks the given path or cancels. Bounded in time.
class FileDialogAnswer
{
public:
    // An empty path cancels the dialog.
    explicit FileDialogAnswer(QString path) : m_path(std::move(path)) {}

    bool seen() const { return m_next.seen(); }
    QString title() const { return m_title; }
    QString offeredFile() const { return m_offeredFile; }
    QStringList filters() const { return m_filters; }

private:
    void answer(QFileDialog* dialog)
    {
        m_title = dialog->windowTitle();
        m_offeredFile = dialog->selectedFiles().value(0);
        m_filters = dialog->nameFilters();
        if (m_path.isEmpty()) {
            dialog->reject();
            return;
        }
        chooseFile(dialog, m_path);
        // At once: a later event, such as the listing landing, could still change the choice.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    }

    QString m_path;
    QString m_title;
    QString m_offeredFile;
    QStringList m_filters;
    // Last, so that it starts polling once everything it fills in exists.
    NextModal<QFileDialog> m_next{[this](QFileDialog* dialog) { answer(dialog); }};
};

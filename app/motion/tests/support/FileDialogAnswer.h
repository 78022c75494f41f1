#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

// Puts a path in the dialog's file name box as a user would type it. selectFile() alone
// leaves the box as it was once the box has keyboard focus, and focus arrives whenever the
// window manager activates the dialog.
inline void chooseFile(QFileDialog* dialog, const QString& path)
{
    dialog->selectFile(path);
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
}

// Answers the next file dialog that opens, as a user would: notes how it was offered and
// either picks the given path or cancels. Polls the active modal widget, bounded in time.
class FileDialogAnswer
{
public:
    // An empty path cancels the dialog.
    explicit FileDialogAnswer(QString path) : m_path(std::move(path))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    bool seen() const { return m_seen; }
    QString title() const { return m_title; }
    QString offeredFile() const { return m_offeredFile; }
    QStringList filters() const { return m_filters; }

private:
    void poll()
    {
        if (++m_polls > 500) { // about ten seconds
            m_timer.stop();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        m_timer.stop();
        m_seen = true;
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
    QTimer m_timer;
    int m_polls = 0;
    bool m_seen = false;
    QString m_title;
    QString m_offeredFile;
    QStringList m_filters;
};

/*
 * Finds the settings dialog's controls by what a user can see and reads the dialog's settings
 * store, both as settings and as raw file bytes. SettingsControls walks the dialog's children
 * once, at construction, and tells each control apart by echo mode, placeholder, suffix, text or
 * object name. complete() then says whether every control was found. filesContaining and
 * sandboxRoots together search the sandbox's home and XDG folders for a byte string.
 */
#pragma once

#include "views/SettingsDialog.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStringList>

// Finds the dialog's controls the way a user reads them: by their labels and texts.
struct SettingsControls
{
    explicit SettingsControls(SettingsDialog& dialog)
    {
        const QList<QLineEdit*> edits = dialog.findChildren<QLineEdit*>();
        for (QLineEdit* e : edits) {
            // Echo mode is checked before the placeholders, so a password field is taken as the
            // password whatever its placeholder says; edits with none of these placeholders stay
            // unassigned, and if two match, the later one found wins.
            if (e->echoMode() == QLineEdit::Password)
                password = e;
            else if (e->placeholderText() == QStringLiteral("localhost"))
                host = e;
            else if (e->placeholderText() == QStringLiteral("01"))
                robotId = e;
            else if (e->placeholderText() == QStringLiteral("(Optional)"))
                username = e;
            else if (e->placeholderText() == QStringLiteral("Custom workspace directory..."))
                workspace = e;
        }
        for (QSpinBox* s : dialog.findChildren<QSpinBox*>()) {
            // Any spin box whose suffix is neither " s" nor " ms" is taken as the port, so with
            // several such boxes the last one found wins.
            if (s->suffix() == QStringLiteral(" s"))
                keepalive = s;
            else if (s->suffix() == QStringLiteral(" ms"))
                latency = s;
            else
                port = s;
        }
        // Every check box not labelled "Measured" is assigned to autoConnect, so with more than
        // one the last one found is kept.
        for (QCheckBox* c : dialog.findChildren<QCheckBox*>())
            (c->text() == QStringLiteral("Measured") ? latencyMeasured : autoConnect) = c;
        // Takes the first slider found; the dialog is expected to hold only one.
        rate = dialog.findChild<QSlider*>();
        for (QLabel* l : dialog.findChildren<QLabel*>()) {
            // The rate label is found by its text ending in " ms)", so it must already show a
            // value when the controls are looked up.
            if (l->text().endsWith(QStringLiteral(" ms)")))
                rateLabel = l;
        }
        notice = dialog.findChild<QLabel*>(QStringLiteral("credentialNotice"));
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Apply"))
                apply = b;
            else if (b->text() == QStringLiteral("OK"))
                ok = b;
            else if (b->text() == QStringLiteral("Cancel"))
                cancel = b;
        }
    }

    // True only when all 16 pointers were found; a test should check this before it uses any of
    // them, since a missing control stays null.
    bool complete() const
    {
        return host && port && robotId && username && password && keepalive && autoConnect &&
               rate && rateLabel && latency && latencyMeasured && workspace && notice && apply &&
               ok && cancel;
    }

    QLineEdit* host = nullptr;
    QSpinBox* port = nullptr;
    QLineEdit* robotId = nullptr;
    QLineEdit* username = nullptr;
    QLineEdit* password = nullptr;
    QSpinBox* keepalive = nullptr;
    QCheckBox* autoConnect = nullptr;
    QSlider* rate = nullptr;
    QLabel* rateLabel = nullptr;
    QSpinBox* latency = nullptr;
    QCheckBox* latencyMeasured = nullptr;
    QLineEdit* workspace = nullptr;
    QLabel* notice = nullptr;
    QPushButton* apply = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};

// Uses the same organisation and application names as the studio's own store, so a test reads what
// the dialog wrote.
inline QSettings dialogStore()
{
    return QSettings(QStringLiteral("Kolvanto"), QStringLiteral("KolvantoMotion"));
}

inline QByteArray dialogStoreBytes()
{
    // A store that was never written, or cannot be opened, reads as an empty array.
    QFile file(dialogStore().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below the given folders that holds the text.
inline QStringList filesContaining(const QStringList& roots, const QByteArray& text)
{
    QStringList hits;
    for (const QString& root : roots) {
        // Hidden files are searched too, and subfolders are searched recursively; files that
        // cannot be opened are skipped without notice.
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                hits << file.fileName();
        }
    }
    return hits;
}

inline QStringList sandboxRoots()
{
    QStringList roots;
    // Roots are listed in the order of these variables; a file under two of them, where one root
    // lies inside another, is reported once per root.
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        roots << qEnvironmentVariable(var);
    return roots;
}

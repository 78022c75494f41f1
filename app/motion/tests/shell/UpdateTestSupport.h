#pragma once

#include "shell/SelfUpdateDialog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QString>
#include <QThread>

#include <functional>

namespace updatetest {

// Runs the event loop until done() holds or the limit passes; returns done().
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 15000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

inline void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

// The label a user reads: "&&" shows as '&', a lone '&' marks the mnemonic and is hidden.
inline QString shownText(const QString& label)
{
    QString shown;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label[i] != QLatin1Char('&')) {
            shown += label[i];
            continue;
        }
        if (i + 1 < label.size() && label[i + 1] == QLatin1Char('&'))
            shown += label[++i];
    }
    return shown;
}

inline QPushButton* dialogButton(const QWidget& dialog, const QString& shown)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (shownText(button->text()) == shown)
            return button;
    }
    return nullptr;
}

inline bool isButtonEnabled(const QWidget& dialog, const QString& text)
{
    const QPushButton* button = dialogButton(dialog, text);
    return button && button->isEnabled();
}

} // namespace updatetest

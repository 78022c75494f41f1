#pragma once

#include "ShownText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

// Answers the next message box that opens (modal boxes block the test otherwise):
// polls for it, notes what it said and presses the given button. Bounded in time.
class MessageBoxAnswer
{
public:
    explicit MessageBoxAnswer(QMessageBox::StandardButton answer) : m_answer(answer)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    bool seen() const { return m_seen; }
    QString title() const { return m_title; }
    QString text() const { return m_text; }
    // The text as the box showed it (markup rendered).
    QString shownText() const { return ::shownText(m_text, m_format); }
    QMessageBox::Icon icon() const { return m_icon; }
    QMessageBox::StandardButtons buttons() const { return m_buttons; }

private:
    void poll()
    {
        if (++m_polls > 250) { // about five seconds
            m_timer.stop();
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        m_timer.stop();
        m_seen = true;
        m_title = box->windowTitle();
        m_text = box->text();
        m_format = box->textFormat();
        m_icon = box->icon();
        m_buttons = box->standardButtons();
        if (QAbstractButton* button = box->button(m_answer))
            button->click();
        else
            box->reject();
    }

    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
    int m_polls = 0;
    bool m_seen = false;
    QString m_title;
    QString m_text;
    Qt::TextFormat m_format = Qt::AutoText;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons m_buttons;
};

#pragma once

#include "NextModal.h"
#include "ShownText.h"

#include <QAbstractButton>
#include <QMessageBox>

// Answers the next message box that opens (modal boxes block the test otherwise):
// notes what it said and presses the given button. Bounded in time (about five seconds).
class MessageBoxAnswer
{
public:
    explicit MessageBoxAnswer(QMessageBox::StandardButton answer) : m_answer(answer) {}

    bool seen() const { return m_next.seen(); }
    QString title() const { return m_title; }
    QString text() const { return m_text; }
    // The text as the box showed it (markup rendered).
    QString shownText() const { return ::shownText(m_text, m_format); }
    QMessageBox::Icon icon() const { return m_icon; }
    QMessageBox::StandardButtons buttons() const { return m_buttons; }

private:
    void answer(QMessageBox* box)
    {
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
    QString m_title;
    QString m_text;
    Qt::TextFormat m_format = Qt::AutoText;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons m_buttons;
    // Last, so that it starts polling once everything it fills in exists.
    NextModal<QMessageBox> m_next{[this](QMessageBox* box) { answer(box); },
                                  std::chrono::seconds(5)};
};

#pragma once

#include "NextModal.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QPushButton>

#include <optional>

// Answers the next text input dialog that opens, as a user would: notes how it was offered,
// then accepts the offered text, types another one first, or cancels. A typed text the
// dialog refuses (its OK button greys out) cancels.
class InputDialogAnswer
{
public:
    enum Action
    {
        AcceptOffered,
        Cancel
    };

    explicit InputDialogAnswer(Action action = AcceptOffered) : m_action(action) {}
    explicit InputDialogAnswer(QString typed) : m_action(AcceptOffered), m_typed(std::move(typed))
    {}

    bool seen() const { return m_next.seen(); }
    QString title() const { return m_title; }
    QString label() const { return m_label; }
    QString offeredText() const { return m_offered; }
    // Whether OK could be pressed with the text the answer left in the dialog.
    bool okEnabled() const { return m_okEnabled; }

private:
    void answer(QInputDialog* dialog)
    {
        m_title = dialog->windowTitle();
        m_label = dialog->labelText();
        m_offered = dialog->textValue();
        if (m_typed)
            dialog->setTextValue(*m_typed);
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        m_okEnabled = ok->isEnabled();
        if (m_action == AcceptOffered && m_okEnabled)
            ok->click();
        else
            dialog->reject();
    }

    Action m_action;
    std::optional<QString> m_typed;
    bool m_okEnabled = false;
    QString m_title;
    QString m_label;
    QString m_offered;
    // Last, so that it starts polling once everything it fills in exists.
    NextModal<QInputDialog> m_next{[this](QInputDialog* dialog) { answer(dialog); }};
};

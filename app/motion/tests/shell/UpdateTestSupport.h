/*
 * Finds a dialog's push buttons by the label a user sees, with mnemonic ampersands removed.
 */
#pragma once

#include "PollUntil.h"
#include "shell/SelfUpdateDialog.h"

#include <QApplication>
#include <QPushButton>
#include <QString>

#include <functional>

using kolvanto::test::pollFor;
using kolvanto::test::pollUntil;

namespace updatetest {

// The label a user reads: "&&" shows as '&', a lone '&' marks the mnemonic and is hidden.
inline QString shownText(const QString& label)
{
    QString shown;
    // For example, "Save && &Close" becomes "Save & Close": the doubled pair keeps one '&', and
    // the '&' before C is dropped. A trailing lone '&' is dropped too.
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
    // Returns the first match in findChildren order, or nullptr; isButtonEnabled counts a missing
    // button as disabled.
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

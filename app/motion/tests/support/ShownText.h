#pragma once

#include <QLabel>
#include <QString>
#include <QTextDocument>

// What a user reads: text taken for markup is rendered, plain text is shown as it is.
inline QString shownText(const QString& text, Qt::TextFormat format)
{
    const bool markup =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!markup)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString shownText(const QLabel* label)
{
    return shownText(label->text(), label->textFormat());
}

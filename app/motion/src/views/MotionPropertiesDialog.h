#pragma once

#include <QDialog>

#include <string>

class MotionDocument;
class MotionSequence;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

// The motion's name, description and loop flag, edited together.
class MotionPropertiesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MotionPropertiesDialog(const MotionSequence& motion, QWidget* parent = nullptr);

    // Shows the dialog; OK applies every change as one undoable step. True when the motion
    // changed.
    static bool edit(MotionDocument& document, QWidget* parent);

    std::string name() const;
    std::string description() const;
    bool loop() const;

private:
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QCheckBox* m_loop = nullptr;
};

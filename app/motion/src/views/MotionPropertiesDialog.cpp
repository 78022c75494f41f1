/*
 * A modal dialog, prefilled from the motion, for its name, description and loop flag; OK is only
 * possible with a non-blank name. The getters return the trimmed name, the description as typed,
 * and the check state. edit runs the dialog and passes all three values to document.setProperties,
 * returning what it reports.
 */
#include "views/MotionPropertiesDialog.h"

#include "motion/MotionSequence.h"
#include "views/MotionDocument.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

MotionPropertiesDialog::MotionPropertiesDialog(const MotionSequence& motion, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Motion Properties"));
    m_name = new QLineEdit(QString::fromStdString(motion.name), this);
    m_description = new QPlainTextEdit(QString::fromStdString(motion.description), this);
    // Tab moves on to the next field instead of inserting a tab into the description.
    m_description->setTabChangesFocus(true);
    m_loop = new QCheckBox(tr("Loop"), this);
    m_loop->setChecked(motion.loop);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A motion without a name cannot be told apart in the library.
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    connect(m_name, &QLineEdit::textChanged, ok,
            [ok](const QString& text) { ok->setEnabled(!text.trimmed().isEmpty()); });
    // textChanged does not fire for the prefilled text, so a motion whose name is blank starts
    // with OK disabled here.
    ok->setEnabled(!m_name->text().trimmed().isEmpty());

    auto* form = new QFormLayout(this);
    form->addRow(tr("Name:"), m_name);
    form->addRow(tr("Description:"), m_description);
    form->addRow(QString(), m_loop);
    form->addRow(buttons);
}

std::string MotionPropertiesDialog::name() const
{
    // Only the name is trimmed, so " Wave " is stored as "Wave"; the description keeps its
    // spacing.
    return m_name->text().trimmed().toStdString();
}

std::string MotionPropertiesDialog::description() const
{
    return m_description->toPlainText().toStdString();
}

bool MotionPropertiesDialog::loop() const
{
    return m_loop->isChecked();
}

bool MotionPropertiesDialog::edit(MotionDocument& document, QWidget* parent)
{
    MotionPropertiesDialog dialog(document.motion(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Cancelling returns false without touching the document.
    return document.setProperties(dialog.name(), dialog.description(), dialog.loop());
}

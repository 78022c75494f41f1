/*
 * Builds the banner for a captured pose that is still pending: a wrapping message and a Discard
 * button. The bar starts hidden.
 */
#include "views/CapturedPoseBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

CapturedPoseBar::CapturedPoseBar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("capturedPoseBar"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    auto* text = new QLabel(tr("📥 Captured pose pending: Add or Update Keyframe stores it."));
    text->setObjectName(QStringLiteral("capturedPoseText"));
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    auto* discard = new QPushButton(tr("Discard"));
    discard->setToolTip(tr("Forget the captured pose and show the motion's pose again"));
    // The button's click is relayed straight to the bar's own signal, so listeners only connect to
    // discardRequested and never see the button.
    connect(discard, &QPushButton::clicked, this, &CapturedPoseBar::discardRequested);
    layout->addWidget(discard);
    hide();
}

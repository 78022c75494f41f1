#pragma once

#include "robot/StaticBalance.h"

#include <QLabel>

// The status bar's balance indicator: "🟢 CoM Stable", "🟡 CoM Near Edge" or
// "🔴 CoM Outside Support" for the displayed pose, with the static margin as tool tip.
class BalanceStatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit BalanceStatusLabel(QWidget* parent = nullptr);

public slots:
    void showBalance(const BalanceReport& report);
};

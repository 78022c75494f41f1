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

    BalanceStability stability() const { return m_stability; }

public slots:
    void showBalance(const BalanceReport& report);

private:
    BalanceStability m_stability = BalanceStability::Stable;
};

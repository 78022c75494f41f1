#pragma once

#include <QObject>

class QAbstractButton;
class QWidget;

// The window's size and place and the Grounded view, as the user left them: put back when
// the studio starts, kept in the settings when the window closes.
class WindowMemory : public QObject
{
    Q_OBJECT

public:
    WindowMemory(QWidget* window, QAbstractButton* grounded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    QAbstractButton* m_grounded;
};

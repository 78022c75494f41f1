#pragma once

#include <QString>

#include <vector>

class QMainWindow;
class QMenu;

// The Help menu's "Keyboard Shortcuts" and "User Guide". The shortcut list is read from the
// window's own menus and keys each time it is shown, so it names what the keys do now.
namespace StudioHelp {

struct Shortcut
{
    QString what; // "Edit → Copy Pose", or a key's own description
    QString keys; // "Ctrl+C", several separated by ", "
};

void addActionsTo(QMenu* help, QMainWindow* window);
// The menus' entries with keys, in menu order, then the window's other keys.
std::vector<Shortcut> shortcutsOf(const QMainWindow* window);

} // namespace StudioHelp

/*
 * Builds the Help menu's two dialogs from the window as it stands. shortcutsOf walks the menu bar
 * depth first, recursing into submenus and recording each leaf entry that has at least one key
 * under the path of shown titles leading to it. It then appends the window's QShortcut children,
 * merging keys that share a description. showShortcuts puts that list into a read-only two-column
 * table, and showUserGuide renders the bundled Markdown guide. Both wrap their content in a
 * Close-only dialog from helpDialog, which deletes itself when closed and is opened window-modal.
 */
#include "views/StudioHelp.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Strips mnemonic markers. A doubled ampersand is first parked on a placeholder character so that
// removing single ampersands spares it, then it is restored as one literal ampersand. Example:
// "Save && &Quit" becomes "Save & Quit".
QString shownText(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
}

// Lists every key of an action in the platform's native spelling, joined by a comma and a space,
// so the action fills one cell.
QString keysText(const QList<QKeySequence>& keys)
{
    QStringList texts;
    for (const QKeySequence& key : keys)
        texts << key.toString(QKeySequence::NativeText);
    return texts.join(QStringLiteral(", "));
}

// Each entry's path extends its parent's with an arrow and the entry's shown text. Submenus
// contribute only their leaves, and entries without keys are skipped.
void addMenuShortcuts(const QMenu* menu, const QString& path,
                      std::vector<StudioHelp::Shortcut>& out)
{
    for (const QAction* action : menu->actions()) {
        const QString what = path + QStringLiteral(" → ") + shownText(action->text());
        if (action->menu())
            addMenuShortcuts(action->menu(), what, out);
        else if (!action->shortcuts().isEmpty())
            out.push_back({what, keysText(action->shortcuts())});
    }
}

// Keys of one description (zoom in answers to Ctrl++ and Ctrl+=) share one row.
void addWindowShortcuts(const QMainWindow* window, std::vector<StudioHelp::Shortcut>& out)
{
    // Merging looks only at rows added by this call, from first onwards, so a window key never
    // folds into a menu row that happens to carry the same text.
    const std::size_t first = out.size();
    // findChildren searches all descendants, so shortcuts parented to any child widget are listed
    // too.
    for (const QShortcut* shortcut : window->findChildren<QShortcut*>()) {
        const QString key = shortcut->key().toString(QKeySequence::NativeText);
        const auto same =
            std::find_if(out.begin() + std::ptrdiff_t(first), out.end(),
                         [&](const auto& row) { return row.what == shortcut->whatsThis(); });
        if (same != out.end())
            same->keys += QStringLiteral(", ") + key;
        else
            out.push_back({shortcut->whatsThis(), key});
    }
}

// The layout reparents content into the dialog, so WA_DeleteOnClose frees the table or browser
// along with it. The Close button emits rejected, which closes the dialog.
QDialog* helpDialog(QMainWindow* window, const QString& title, QWidget* content)
{
    auto* dialog = new QDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(content);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

void showShortcuts(QMainWindow* window)
{
    // The list is read each time the dialog opens, so the table shows the keys as they are bound
    // now.
    const std::vector<StudioHelp::Shortcut> shortcuts = StudioHelp::shortcutsOf(window);
    auto* table = new QTableWidget(int(shortcuts.size()), 2);
    table->setObjectName(QStringLiteral("shortcutTable"));
    table->setHorizontalHeaderLabels({QObject::tr("Command"), QObject::tr("Keys")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < int(shortcuts.size()); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(shortcuts[std::size_t(row)].what));
        table->setItem(row, 1, new QTableWidgetItem(shortcuts[std::size_t(row)].keys));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    QDialog* dialog = helpDialog(window, QObject::tr("Keyboard Shortcuts"), table);
    dialog->resize(560, 480);
    // open() shows the dialog window-modal and returns at once, so this function does not wait for
    // it to close.
    dialog->open();
}

void showUserGuide(QMainWindow* window)
{
    QFile guide(QStringLiteral(":/help/user-guide.md"));
    guide.open(QIODevice::ReadOnly);
    auto* browser = new QTextBrowser;
    browser->setObjectName(QStringLiteral("userGuide"));
    browser->setMarkdown(QString::fromUtf8(guide.readAll()));
    QDialog* dialog = helpDialog(window, QObject::tr("User Guide"), browser);
    dialog->resize(680, 600);
    dialog->open();
}

} // namespace

namespace StudioHelp {

// The window is passed as the context object, so each connection is dropped when the window is
// destroyed, together with the window pointer the lambda captures.
void addActionsTo(QMenu* help, QMainWindow* window)
{
    help->addAction(QObject::tr("Keyboard Shortcuts"), window, [window] { showShortcuts(window); });
    help->addAction(QObject::tr("User Guide"), window, [window] { showUserGuide(window); });
    help->addSeparator();
}

std::vector<Shortcut> shortcutsOf(const QMainWindow* window)
{
    std::vector<Shortcut> out;
    // Top-level titles start each path. A top-level action without a menu is ignored, even if it
    // has a key.
    for (const QAction* top : window->menuBar()->actions()) {
        if (top->menu())
            addMenuShortcuts(top->menu(), shownText(top->text()), out);
    }
    addWindowShortcuts(window, out);
    return out;
}

} // namespace StudioHelp

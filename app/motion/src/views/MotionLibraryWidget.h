#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// Side panel listing the motions (and shows) of the library, with a filter, the details of the
// selected motion and buttons that ask the owner to load, play, create or save.
// Deleting a user motion is the one action it carries out itself.
class MotionLibraryWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MotionLibraryWidget(QWidget* parent = nullptr);

    // Rescans the motion folders, then shows the library.
    void refresh();
    // Shows the library as last scanned, through the search filter.
    void showLibrary();
    // False when the list does not show the file.
    bool selectFile(const QString& path);
    QString selectedFilePath() const { return m_selectedPath; }
    // Small verdict badges under the file's entry, kept across rescans.
    void setBadges(const QString& path, const QString& badges);

signals:
    void motionLoadRequested(const QString& filePath);
    // Load or a double click on a show file.
    void showOpenRequested(const QString& filePath);
    void motionPlayOnRobotRequested(const QString& filePath);
    void newMotionRequested();
    void saveMotionRequested();
    // The list was rebuilt from the library.
    void libraryShown();

public slots:
    void onSearchTextChanged(const QString& text);
    void onItemSelectionChanged();
    void onItemDoubleClicked(QListWidgetItem* item);
    void onLoadBtnClicked();
    void onPlayBtnClicked();
    void onNewBtnClicked();
    void onSaveBtnClicked();
    void onDeleteBtnClicked();
    void onRescanBtnClicked();

private:
    void setupUi();
    void showNoSelection();
    void showUnloadable(const QString& problem);

    QString m_selectedPath;
    QHash<QString, QString> m_badges;

    QLineEdit* m_filterEdit = nullptr;
    QPushButton* m_rescanBtn = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_descriptionLabel = nullptr;
    QLabel* m_durationLabel = nullptr;
    QLabel* m_loopLabel = nullptr;
    QPushButton* m_loadBtn = nullptr;
    QPushButton* m_playBtn = nullptr;
    QPushButton* m_newBtn = nullptr;
    QPushButton* m_saveBtn = nullptr;
    QPushButton* m_deleteBtn = nullptr;
};

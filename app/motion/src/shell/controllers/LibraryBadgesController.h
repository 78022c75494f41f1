#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class LibraryVerdicts;
class MotionDocument;
class MotionLibraryWidget;
class PhysicsController;
class RobotModel;

// The library's verdict badges: every listed file is checked for servo speed in the
// background, and a physics preview of a file loaded unchanged gives that file its physics
// badge.
class LibraryBadgesController : public QObject
{
    Q_OBJECT

public:
    LibraryBadgesController(MotionLibraryWidget* library, MotionDocument* document,
                            PhysicsController* physics, QObject* parent);

    void setRobotModel(std::shared_ptr<const RobotModel> model);

private:
    // The file a physics run started on, and the edit it stood at.
    struct SimulatedFile
    {
        QString path;
        int historyIndex = 0;
    };

    void trackLibrary();
    std::optional<SimulatedFile> unchangedFile() const;

    MotionLibraryWidget* m_library;
    MotionDocument* m_document;
    LibraryVerdicts* m_verdicts;
    std::optional<SimulatedFile> m_simulated;
};

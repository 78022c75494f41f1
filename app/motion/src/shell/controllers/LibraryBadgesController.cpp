/*
 * Keeps the badges in the library list in step with the verdicts. Each time the list is shown,
 * every item without a problem is handed to the verdicts object to track, and each verdict change
 * rewrites that file's badge text. A physics run counts for a file only if the document held that
 * file unmodified at the same undo index both when the run started and when it finished.
 */
#include "shell/controllers/LibraryBadgesController.h"

#include "motion/MotionLibrary.h"
#include "views/LibraryVerdicts.h"
#include "views/MotionDocument.h"
#include "views/MotionLibraryWidget.h"
#include "views/PhysicsController.h"

#include <QStringList>

LibraryBadgesController::LibraryBadgesController(MotionLibraryWidget* library,
                                                 MotionDocument* document,
                                                 PhysicsController* physics, QObject* parent)
    : QObject(parent), m_library(library), m_document(document),
      m_verdicts(new LibraryVerdicts(this))
{
    connect(library, &MotionLibraryWidget::libraryShown, this,
            &LibraryBadgesController::trackLibrary);
    connect(m_verdicts, &LibraryVerdicts::verdictsChanged, library, [this](const QString& path) {
        m_library->setBadges(path, LibraryVerdicts::badgeText(m_verdicts->verdicts(path)));
    });
    // Captured at start, so an edit or another file loaded during the run voids the result.
    connect(physics, &PhysicsController::started, this, [this] { m_simulated = unchangedFile(); });
    connect(physics, &PhysicsController::finished, this, [this](const PhysicsReport& report) {
        const std::optional<SimulatedFile> now = unchangedFile();
        // Example: a run started on walk.motion at undo index 3 records its verdict only if the
        // document still holds walk.motion unmodified at index 3 when it finishes. A NotRun
        // verdict is never recorded.
        const bool sameFile = m_simulated && now && m_simulated->path == now->path &&
                              m_simulated->historyIndex == now->historyIndex;
        if (sameFile && report.verdict != PhysicsReport::Verdict::NotRun)
            m_verdicts->recordPhysics(now->path, report.verdict);
        m_simulated.reset();
    });
}

void LibraryBadgesController::setRobotModel(std::shared_ptr<const RobotModel> model)
{
    m_verdicts->setRobotModel(std::move(model));
    // Tracks again right away, so the files already listed are handed to the verdicts with the new
    // model in place.
    trackLibrary();
}

void LibraryBadgesController::trackLibrary()
{
    QStringList paths;
    // Items with a non-empty problem get no verdict tracking.
    for (const MotionLibrary::MotionItem& item : MotionLibrary::instance()->items())
        if (item.problem.isEmpty())
            paths << item.filePath;
    m_verdicts->track(paths);
}

// Only a motion as its file holds it speaks for the file.
std::optional<LibraryBadgesController::SimulatedFile> LibraryBadgesController::unchangedFile() const
{
    if (m_document->filePath().isEmpty() || m_document->isModified())
        return std::nullopt;
    return SimulatedFile{m_document->filePath(), m_document->history()->index()};
}

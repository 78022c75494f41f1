#include "selfupdate/QtBinding.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace selfupdate {

void bindQtController(SelfUpdateController* controller, QObject* context,
                      SelfUpdateController::StateCallback onState,
                      SelfUpdateController::QuitCallback onQuit)
{
    if (!controller)
        return;
    const QPointer<QObject> target(context ? context : QCoreApplication::instance());
    controller->setUiDispatcher([target](SelfUpdateController::Task task) {
        QObject* receiver = target.data();
        if (!receiver)
            return;
        QMetaObject::invokeMethod(
            receiver,
            [target, task = std::move(task)] {
                if (target)
                    task();
            },
            Qt::QueuedConnection);
    });
    controller->setStateCallback(std::move(onState));
    if (onQuit) {
        controller->setQuitCallback(std::move(onQuit));
        return;
    }
    controller->setQuitCallback([] {
        if (QCoreApplication::instance())
            QCoreApplication::quit();
    });
}

void bindQtController(const std::shared_ptr<SelfUpdateController>& controller, QObject* context,
                      SelfUpdateController::StateCallback onState,
                      SelfUpdateController::QuitCallback onQuit)
{
    bindQtController(controller.get(), context, std::move(onState), std::move(onQuit));
}

} // namespace selfupdate

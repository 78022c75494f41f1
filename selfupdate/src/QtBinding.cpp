#include "selfupdate/QtBinding.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <mutex>

#if defined(__SANITIZE_THREAD__)
#define SELFUPDATE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SELFUPDATE_TSAN 1
#endif
#endif

#ifdef SELFUPDATE_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace selfupdate {

namespace {

// The context object as long as it lives. Its destruction (on its own thread) and a post
// (on the worker) exclude each other: a post either happens before the object starts
// to go, and Qt discards the event with it, or sees it gone and drops the task.
struct Target
{
    std::mutex mutex;
    QObject* object = nullptr;
};

// Qt's event queue orders the post before the delivery, but its lock lives in the
// uninstrumented Qt library: tell ThreadSanitizer about that ordering, so the state
// handed over is not reported as a race, while any other access still would be.
void handOver([[maybe_unused]] void* task)
{
#ifdef SELFUPDATE_TSAN
    __tsan_release(task);
#endif
}

void takeOver([[maybe_unused]] void* task)
{
#ifdef SELFUPDATE_TSAN
    __tsan_acquire(task);
#endif
}

} // namespace

void bindQtController(SelfUpdateController* controller, QObject* context,
                      SelfUpdateController::StateCallback onState,
                      SelfUpdateController::QuitCallback onQuit)
{
    if (!controller)
        return;
    const auto target = std::make_shared<Target>();
    target->object = context ? context : QCoreApplication::instance();
    if (target->object) {
        QObject::connect(target->object, &QObject::destroyed, [target] {
            std::lock_guard<std::mutex> lock(target->mutex);
            target->object = nullptr;
        });
    }
    controller->setUiDispatcher([target](SelfUpdateController::Task task) {
        const auto shared = std::make_shared<SelfUpdateController::Task>(std::move(task));
        std::lock_guard<std::mutex> lock(target->mutex);
        if (!target->object)
            return;
        handOver(shared.get());
        QMetaObject::invokeMethod(
            target->object,
            [shared] {
                takeOver(shared.get());
                (*shared)();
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

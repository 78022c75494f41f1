#include "selfupdate/QtBinding.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <memory>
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

// Qt's event queue orders a post before its delivery, but its lock lives in the
// uninstrumented Qt library: tell ThreadSanitizer about that ordering, so the state
// handed over is not reported as a race, while any other access still would be.
void handOver([[maybe_unused]] void* event)
{
#ifdef SELFUPDATE_TSAN
    __tsan_release(event);
#endif
}

void takeOver([[maybe_unused]] void* event)
{
#ifdef SELFUPDATE_TSAN
    __tsan_acquire(event);
#endif
}

// One task, built completely on the posting thread before it is handed over.
class TaskEvent : public QEvent
{
public:
    static QEvent::Type type()
    {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }

    explicit TaskEvent(SelfUpdateController::Task task_) : QEvent(type()), task(std::move(task_)) {}
    // Also destroyed undelivered, with its receiver: the task goes on the receiver's thread.
    ~TaskEvent() override { takeOver(this); }

    void run() { task(); }

private:
    SelfUpdateController::Task task;
};

// Receives the tasks on the context's thread; a child of the context, so it goes with it.
class Relay : public QObject
{
public:
    using QObject::QObject;

    bool event(QEvent* event) override
    {
        // Before the event is even looked at: it may be one of ours, built on the worker.
        takeOver(event);
        if (event->type() != TaskEvent::type())
            return QObject::event(event);
        static_cast<TaskEvent*>(event)->run();
        return true;
    }
};

// The relay as long as it lives. Its destruction (on its own thread) and a post (on the
// worker) exclude each other: a post either happens before the relay starts to go, and
// Qt discards the event with it, or sees it gone and drops the task. A relay stays with
// its context until that goes, even when the controller is bound elsewhere meanwhile.
struct Target
{
    std::mutex mutex;
    Relay* relay = nullptr;
};

} // namespace

void bindQtController(SelfUpdateController* controller, QObject* context,
                      SelfUpdateController::StateCallback onState,
                      SelfUpdateController::QuitCallback onQuit)
{
    if (!controller)
        return;
    const auto target = std::make_shared<Target>();
    if (QObject* owner = context ? context : QCoreApplication::instance()) {
        target->relay = new Relay(owner);
        QObject::connect(target->relay, &QObject::destroyed, [target] {
            std::lock_guard<std::mutex> lock(target->mutex);
            target->relay = nullptr;
        });
    }
    controller->setUiDispatcher([target](SelfUpdateController::Task task) {
        auto* event = new TaskEvent(std::move(task));
        std::unique_lock<std::mutex> lock(target->mutex);
        if (!target->relay) {
            lock.unlock();
            delete event;
            return;
        }
        handOver(event);
        QCoreApplication::postEvent(target->relay, event);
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

#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <mutex>
#include <utility>

// Work handed from one thread to another through Qt: a call queued to an object's thread,
// a task started on a thread pool. Qt's queues order the two sides with locks of their own;
// handing over under this lock, and taking it first when the work runs, orders them by a
// lock every thread checker sees, too.
namespace ThreadHandOff {

std::mutex& lock();

template <typename Call> auto seenAfterHandOff(Call&& call)
{
    return [call = std::forward<Call>(call)] {
        {
            const std::lock_guard<std::mutex> handedOver(lock());
        }
        call();
    };
}

// Runs call on receiver's thread, later; dropped when receiver is gone by then.
template <typename Call> void post(QObject* receiver, Call&& call)
{
    const std::lock_guard<std::mutex> handingOver(lock());
    QMetaObject::invokeMethod(receiver, seenAfterHandOff(std::forward<Call>(call)),
                              Qt::QueuedConnection);
}

template <typename Task> void start(QThreadPool& pool, Task&& task)
{
    const std::lock_guard<std::mutex> handingOver(lock());
    pool.start(seenAfterHandOff(std::forward<Task>(task)));
}

} // namespace ThreadHandOff

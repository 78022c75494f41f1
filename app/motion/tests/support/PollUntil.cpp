/*
 * Rechecks a condition and sleeps 2 ms per round. Between checks it pumps the calling thread's Qt
 * events and deferred deletions when an application object exists.
 */
#include "PollUntil.h"

#include <QCoreApplication>

#include <thread>

namespace kolvanto::test {

bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // done() is checked one last time, so a condition that became true during the final sleep
        // still counts.
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void pollFor(std::chrono::milliseconds duration)
{
    pollUntil([] { return false; }, duration);
}

} // namespace kolvanto::test

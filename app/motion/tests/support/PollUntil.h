#pragma once

#include <chrono>
#include <functional>

namespace kolvanto::test {

// Checks done() until it holds or the timeout passes, processing the thread's Qt events in
// between when an application object exists; returns done().
bool pollUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Keeps processing events for a while. Only for letting something happen that no event
// tells of (a repaint before a grab, a settling drag); never to prove that nothing came.
void pollFor(std::chrono::milliseconds duration);

} // namespace kolvanto::test

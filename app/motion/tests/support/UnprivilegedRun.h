#pragma once

#include <QString>

#include <functional>
#include <string>

namespace kolvanto::test {

// Runs check as an unprivileged user, so that permission bits mean for it what they mean for
// any user: as is when this process is not root, else in a forked child that has dropped to
// "nobody" (CI runs as root, and root writes anywhere). check works in workDir, a fresh
// folder that belongs to whoever runs it, and returns "" when it held, else what went wrong.
std::string runUnprivileged(const std::function<std::string(const QString& workDir)>& check);

} // namespace kolvanto::test

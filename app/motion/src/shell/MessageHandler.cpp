/*
 * Routes Qt log messages to stderr. Debug and info messages are dropped, and each warning or
 * critical message is written as one flushed line. If a warning or critical message mentions the
 * display, xcb or platform, it is also remembered under a mutex. A fatal message is printed with a
 * program prefix. When that message, or any remembered warning, points at the display, a guidance
 * banner follows, and the process then exits with status 1 without running static destructors.
 */
#include "shell/MessageHandler.h"

#include <QMessageLogContext>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Latest warning that pointed at the display or the window-system platform:
// a later fatal message is usually its consequence.
QString s_lastQpaWarning;
// Guards s_lastQpaWarning, since the handler may be called from several threads at once.
std::mutex s_lastQpaWarningMutex;

// Written as-is with fputs, and only after a fatal message that looks caused by the display.
const char* const kDisplayBanner =
    "=================================================================\n"
    "Kolvanto Motion Studio requires a functioning graphical display.\n"
    "Failed to connect to the display server.\n\n"
    "Suggestions:\n"
    "  1. If running over SSH, ensure an X11 server is running locally\n"
    "     (e.g., XQuartz on macOS, VcXsrv/MobaXterm on Windows) and\n"
    "     reconnect with trusted X11 forwarding: 'ssh -Y <host>'.\n"
    "  2. For headless CLI operations, use:\n"
    "     ./kolvanto_motion --help\n"
    "     ./kolvanto_motion --generate-presets\n"
    "  3. If on Windows, compile and run natively with MSVC:\n"
    "     cmake --preset windows-msvc && cmake --build --preset windows-msvc\n"
    "=================================================================\n";

// The test is broad and case-insensitive, so both "could not connect to display" and xcb
// platform-plugin warnings are remembered.
bool mentionsDisplay(const QString& message)
{
    return message.contains("display", Qt::CaseInsensitive) ||
           message.contains("xcb", Qt::CaseInsensitive) ||
           message.contains("platform", Qt::CaseInsensitive);
}

// A narrower test, applied only to the fatal message itself.
bool pointsAtDisplay(const QString& message)
{
    return message.contains("platform plugin", Qt::CaseInsensitive) ||
           message.contains("could not connect to display", Qt::CaseInsensitive);
}

// Writes the raw UTF-8 bytes with an explicit length, so a '%' in the message is printed
// unchanged. Flushing after each line keeps the output in order with the fatal path.
void writeLine(const QString& message)
{
    const QByteArray text = message.toUtf8();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void rememberIfDisplayRelated(const QString& message)
{
    // Messages that don't match return before taking the lock.
    if (!mentionsDisplay(message)) {
        return;
    }
    std::lock_guard<std::mutex> lock(s_lastQpaWarningMutex);
    s_lastQpaWarning = message;
}

bool hadDisplayWarning()
{
    std::lock_guard<std::mutex> lock(s_lastQpaWarningMutex);
    return !s_lastQpaWarning.isEmpty();
}

[[noreturn]] void reportFatal(const QString& message)
{
    const QByteArray text = message.toUtf8();
    std::fprintf(stderr, "\nkolvanto_motion: fatal error: %s\n\n", text.constData());
    std::fflush(stderr);
    // For example, a fatal "Could not connect to display" prints the banner. So does a generic
    // fatal error that follows an earlier xcb warning.
    if (pointsAtDisplay(message) || hadDisplayWarning()) {
        std::fputs(kDisplayBanner, stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    // Skip static destructors: the fatal message may come from any thread.
    std::_Exit(1);
}

} // namespace

// The switch covers every message type, so nothing falls through. Only reportFatal, which never
// returns, ends the QtFatalMsg case.
void gracefulMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        return;
    case QtWarningMsg:
    case QtCriticalMsg:
        rememberIfDisplayRelated(message);
        writeLine(message);
        return;
    case QtFatalMsg:
        reportFatal(message);
    }
}

/*
 * A small probe program that installs gracefulMessageHandler and then logs one message per
 * command-line argument, so a test can run it and inspect the handler's output for each kind.
 * Arguments with no colon or an unknown kind are skipped.
 */
#include "shell/MessageHandler.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstring>
#include <thread>

namespace {

// "kind:text"; kinds debug, info, warning, critical, fatal, and thread (a
// warning logged from a second thread).
void emitMessage(const char* argument)
{
    const char* colon = std::strchr(argument, ':');
    if (!colon) {
        return;
    }
    // The kind is the text before the first colon; everything after it, including any further
    // colons, is the message.
    const QByteArray kind(argument, static_cast<int>(colon - argument));
    const char* text = colon + 1;
    if (kind == "debug") {
        qDebug("%s", text);
    } else if (kind == "info") {
        qInfo("%s", text);
    } else if (kind == "warning") {
        qWarning("%s", text);
    } else if (kind == "critical") {
        qCritical("%s", text);
    } else if (kind == "thread") {
        // The thread is joined at once, so messages still appear in argument order.
        std::thread([text] { qWarning("%s", text); }).join();
    } else if (kind == "fatal") {
        qFatal("%s", text);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    qInstallMessageHandler(gracefulMessageHandler);
    for (int i = 1; i < argc; ++i) {
        emitMessage(argv[i]);
    }
    return 0;
}

#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

// Process-wide message handler: drops debug and info, echoes warnings and
// critical messages to stderr, and on a fatal message explains a missing
// display before ending the process with exit code 1. Safe to call from any
// thread.
void gracefulMessageHandler(QtMsgType type, const QMessageLogContext& context,
                            const QString& message);

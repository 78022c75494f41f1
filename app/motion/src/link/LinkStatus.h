#pragma once

#include <QString>

// What the link label says about the broker connection: connecting, connected or lost,
// and while the client keeps retrying, how many attempts have failed so far. It also
// decides which failures deserve the status bar: one per change of cause, not one per
// retry, so the retries do not hide every other message.
class LinkStatus
{
public:
    enum class Colour
    {
        Red,
        Amber,
        Green
    };

    // A new connection to the broker at host:port was started.
    void connecting(const QString& host, int port);
    void connected();
    // An accepted session ended; the client goes on retrying.
    void lost();
    // No connection is wanted (for example a robot id that was refused).
    void idle();
    // A connection attempt failed with this message. True when the message differs from
    // the previous failure's, i.e. the cause changed and the user should be told.
    bool failed(const QString& message);

    QString text() const;
    Colour colour() const;
    // The latest failure's message, empty once connected.
    QString lastError() const { return m_lastError; }

private:
    enum class State
    {
        Idle,
        Connecting,
        Connected,
        Lost
    };

    void resetRetries();

    State m_state = State::Idle;
    QString m_host;
    int m_port = 0;
    int m_failures = 0;
    QString m_lastError;
};

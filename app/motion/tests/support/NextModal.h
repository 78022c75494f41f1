#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>

// Hands the next modal window of type T that opens to a handler, which looks at it and
// closes it. Polls the active modal widget, bounded in time (about ten seconds).
template <typename T> class NextModal
{
public:
    explicit NextModal(std::function<void(T*)> handle) : m_handle(std::move(handle))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    bool seen() const { return m_seen; }

private:
    void poll()
    {
        if (++m_polls > 500) {
            m_timer.stop();
            return;
        }
        auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!window)
            return;
        m_timer.stop();
        m_seen = true;
        m_handle(window);
    }

    std::function<void(T*)> m_handle;
    QTimer m_timer;
    int m_polls = 0;
    bool m_seen = false;
};

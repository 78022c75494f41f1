#pragma once

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <functional>

// Hands the next modal window of type T that opens to a handler, which looks at it and
// closes it. Polls the active modal widget every 20 ms until `bound` has passed.
template <typename T> class NextModal
{
public:
    explicit NextModal(std::function<void(T*)> handle,
                       std::chrono::milliseconds bound = std::chrono::seconds(10))
        : m_handle(std::move(handle)), m_maxPolls(int(bound / kInterval))
    {
        m_timer.setInterval(kInterval);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    bool seen() const { return m_seen; }

private:
    static constexpr std::chrono::milliseconds kInterval{20};

    void poll()
    {
        if (++m_polls > m_maxPolls) {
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
    int m_maxPolls;
    QTimer m_timer;
    int m_polls = 0;
    bool m_seen = false;
};

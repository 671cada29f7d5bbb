#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;

// Measures how long the UI thread's event loop went without turning: a fine timer that should fire every
// few milliseconds, and whose lateness is a stall. Each stall over a frame (16 ms) is written as
// "ui-stall <ms> ms during <what was running>". Off unless ZORV_STALL_LOG=1 (or start() is called);
// when off, marking activities costs a branch.
class StallMeter : public QObject {
    Q_OBJECT
public:
    static StallMeter& instance();
    static constexpr int frameMs = 16;

    // Starts measuring when the environment asks for it.
    void startFromEnvironment();
    void start();
    void stop();
    bool isRunning() const { return m_running; }

    // How long a finished activity still names a stall: what it set off (layouts, paints, deferred
    // rebuilds, the awaiting caller's continuation) runs in the loop's next turns.
    static constexpr int lingerMs = 250;

    // Names what runs on the UI thread for as long as the object lives ("refresh-all", "상품 load"), and
    // for lingerMs after.
    class Activity {
    public:
        explicit Activity(QString what);
        ~Activity();
        Activity(const Activity&) = delete;
        Activity& operator=(const Activity&) = delete;

    private:
        bool m_counted;
        QString m_what;
    };

    // Figures since start() or resetFigures(): the longest event-loop gap (a stall or not) and the stalls.
    double longestMs() const { return m_longestMs; }
    int stallsOverFrame() const { return m_stalls; }
    void resetFigures();

    // Where the lines go (the debug output by default).
    void setSink(std::function<void(const QString&)> sink) { m_sink = std::move(sink); }

private:
    StallMeter() = default;
    void tick();
    void enter(const QString& what);
    void leave(const QString& what);

    QTimer* m_timer = nullptr;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    bool m_running = false;
    QStringList m_active;        // running now, innermost last
    QStringList m_sinceLastTick; // ran at some time since the last tick
    QList<QPair<QString, qint64>>
        m_recent; // finished, and until when (ns on m_clock) they still name a stall
    double m_longestMs = 0;
    int m_stalls = 0;
    std::function<void(const QString&)> m_sink;
};

#pragma once
// What the GUI tests of the link thread measure of the window: how late a test timer
// fires, and how often a second window repaints, while the application talks to the
// analyzer.

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <algorithm>

// A fetch batch takes about 1.7 s at 115200 baud; the window must answer far sooner.
inline constexpr double kLagBoundMs = 800;

// How late a 10 ms timer fires, at most, while it runs.
class CLagProbe {
public:
    CLagProbe()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            if (m_last >= 0)
                m_maxLagMs = std::max(m_maxLagMs, double(now - m_last - 10));
            m_last = now;
            ++m_ticks;
        });
        m_clock.start();
        m_timer.start();
    }
    double MaxLagMs() const { return m_maxLagMs; }
    int Ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    double m_maxLagMs = 0;
    int m_ticks = 0;
};

// A second top-level window that asks to be repainted every 50 ms and counts its paints.
class CPaintCounter : public QWidget {
public:
    CPaintCounter()
    {
        resize(200, 100);
        show();
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
        m_timer.start();
        m_clock.start();
    }
    int Paints() const { return m_paints; }
    // The paints a window kept live must have had by now: with the event loop never
    // held longer than kLagBoundMs, one per kLagBoundMs and repaint interval at least,
    // whatever the machine's speed; one in any case.
    int LeastPaints() const { return std::max(1, int(m_clock.elapsed() / (qint64(kLagBoundMs) + 50))); }

protected:
    void paintEvent(QPaintEvent*) override { ++m_paints; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_paints = 0;
};

// Presses Cancel of the fetch progress dialog once it has shown for a second and packets
// have arrived, so that a cancelled fetch kept some but not all, whatever the speed.
class CCancelFetchProgress {
public:
    explicit CCancelFetchProgress(QWidget& frame)
    {
        m_timer.setInterval(100);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &frame] {
            auto* progress = frame.findChild<QProgressDialog*>("fetchProgress");
            if (progress && progress->isVisible() && progress->value() > 0 && m_clock.elapsed() > 1000 &&
                !m_cancelled) {
                progress->cancel();
                m_cancelled = true;
            }
        });
        m_clock.start();
        m_timer.start();
    }
    bool Cancelled() const { return m_cancelled; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_cancelled = false;
};

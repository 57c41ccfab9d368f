#pragma once

#include "../procstatus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <functional>

// Shared by the start-up programs, which are alike but for their window: once
// the window is first exposed, they run an optional step, draw the window, print
// the time from the driver's launch (IDCARD_BENCH_LAUNCH_NS, CLOCK_MONOTONIC)
// to the exposure and their peak resident size after drawing, and quit.
namespace exposure {

inline long long monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

inline long peakResidentKib()
{
    return procStatusKib("VmHWM");
}

class Watcher : public QObject
{
public:
    Watcher(QWidget *window, std::function<void()> step) : window(window), step(std::move(step))
    {
        window->winId();
        window->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (!done && event->type() == QEvent::Expose &&
            static_cast<QWindow *>(object)->isExposed()) {
            done = true;
            const long long exposed = monotonicNs();
            const long long launched = qgetenv("IDCARD_BENCH_LAUNCH_NS").toLongLong();
            if (step)
                step();
            // The exposure comes before the first drawing; the peak is taken after.
            window->repaint();
            std::printf("exposed_ns %lld\npeak_kib %ld\n", launched ? exposed - launched : -1,
                        peakResidentKib());
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget *window;
    std::function<void()> step;
    bool done = false;
};

} // namespace exposure

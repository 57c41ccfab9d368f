#pragma once

#include "../procstatus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <functional>

// Shared by the two start-up programs, which are alike but for their window:
// once the window is first exposed, they run an optional step, print the time
// since the driver launched them (IDCARD_BENCH_LAUNCH_NS, CLOCK_MONOTONIC) and
// their peak resident size, and quit.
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
    Watcher(QWidget *window, std::function<void()> step) : step(std::move(step))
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
            std::printf("exposed_ns %lld\npeak_kib %ld\n", launched ? exposed - launched : -1,
                        peakResidentKib());
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> step;
    bool done = false;
};

} // namespace exposure

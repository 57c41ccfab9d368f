// Start-up and memory of the program against a bare Qt program, launched
// alternately in the same run:
//   the time from launching the process to its main window being exposed,
//   the peak resident size of the program after a read against the bare one.
//
//   idcard-bench-startup [RUNS]      (default 30 of each)

#include "../median.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

struct Sample
{
    double exposedMs;
    double peakMib;
};

long long monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

Sample launch(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_LOGGING_RULES", "default.info=false");
    environment.insert("IDCARD_BENCH_LAUNCH_NS", QString::number(monotonicNs()));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        std::exit(1);
    }
    Sample sample{-1, -1};
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("exposed_ns "))
            sample.exposedMs = line.mid(11).toLongLong() / 1e6;
        else if (line.startsWith("peak_kib "))
            sample.peakMib = line.mid(9).toLong() / 1024.0;
    }
    return sample;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const QString dir = QCoreApplication::applicationDirPath();
    const QString tool = dir + "/idcard-bench-startup-tool";
    const QString bare = dir + "/idcard-bench-startup-bare";

    std::vector<double> toolStart, bareStart, toolPeak, barePeak;
    launch(tool, {}); // warm the file cache for both
    launch(bare, {});
    for (int run = 0; run < runs; ++run) {
        // Alternate which goes first, so that neither always follows the other.
        if (run % 2) {
            bareStart.push_back(launch(bare, {}).exposedMs);
            toolStart.push_back(launch(tool, {}).exposedMs);
        } else {
            toolStart.push_back(launch(tool, {}).exposedMs);
            bareStart.push_back(launch(bare, {}).exposedMs);
        }
        toolPeak.push_back(launch(tool, {"--read"}).peakMib);
        barePeak.push_back(launch(bare, {}).peakMib);
    }

    const double toolMs = median(toolStart), bareMs = median(bareStart);
    const double toolMib = median(toolPeak), bareMib = median(barePeak);
    std::printf("Start-up to the main window exposed, median of %d runs each\n", runs);
    std::printf("  program            %8.2f ms\n", toolMs);
    std::printf("  bare Qt program    %8.2f ms\n", bareMs);
    std::printf("  ratio              %8.2f     (goal: at most 1.20)\n", toolMs / bareMs);
    std::printf("Peak resident size, median of %d runs each\n", runs);
    std::printf("  program, after a read %8.2f MiB\n", toolMib);
    std::printf("  bare Qt program       %8.2f MiB\n", bareMib);
    std::printf("  difference            %8.2f MiB (goal: at most 8 MiB)\n", toolMib - bareMib);
    return 0;
}

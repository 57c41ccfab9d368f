// Start-up and memory of the program against its floor, launched alternately
// in the same run: a bare window of the same size that draws the same Chinese
// captions and sample texts, so that both pay for the CJK font. A bare Qt
// window that draws nothing is measured beside them for reference.
//   the time from launching the process to its main window being exposed,
//   the peak resident size of the program after a read against the floor's.
//
//   idcard-bench-startup [RUNS]      (default 30 of each)

#include "../median.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QVector>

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
    const QString floor = dir + "/idcard-bench-startup-captions";
    const QString bare = dir + "/idcard-bench-startup-bare";

    std::vector<double> toolStart, floorStart, bareStart, toolPeak, floorPeak, barePeak;
    for (const QString &program : {tool, floor, bare})
        launch(program, {}); // warm the file cache for all
    for (int run = 0; run < runs; ++run) {
        // Rotate which goes first, so that none always follows another.
        const QVector<std::pair<const QString *, std::vector<double> *>> order = {
            {&tool, &toolStart}, {&floor, &floorStart}, {&bare, &bareStart}};
        for (int i = 0; i < order.size(); ++i) {
            const auto &[program, samples] = order[(run + i) % order.size()];
            samples->push_back(launch(*program, {}).exposedMs);
        }
        toolPeak.push_back(launch(tool, {"--read"}).peakMib);
        floorPeak.push_back(launch(floor, {}).peakMib);
        barePeak.push_back(launch(bare, {}).peakMib);
    }

    const double toolMs = median(toolStart), floorMs = median(floorStart);
    const double toolMib = median(toolPeak), floorMib = median(floorPeak);
    std::printf("Start-up to the main window exposed, median of %d runs each\n", runs);
    std::printf("  program                              %8.2f ms\n", toolMs);
    std::printf("  floor, a window drawing its texts    %8.2f ms\n", floorMs);
    std::printf("  bare Qt window, for reference        %8.2f ms\n", median(bareStart));
    std::printf("  ratio program / floor                %8.2f     (goal: at most 1.10)\n",
                toolMs / floorMs);
    std::printf("Peak resident size, median of %d runs each\n", runs);
    std::printf("  program, after a read                %8.2f MiB\n", toolMib);
    std::printf("  floor, a window drawing its texts    %8.2f MiB\n", floorMib);
    std::printf("  bare Qt window, for reference        %8.2f MiB\n", median(barePeak));
    std::printf("  program less floor                   %8.2f MiB (goal: at most 2 MiB)\n",
                toolMib - floorMib);
    return 0;
}

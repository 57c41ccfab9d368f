#include "probe.h"

#include <QByteArray>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace probe {
namespace {

// A buffer that ends just before an inaccessible page.
struct Guarded
{
    char *data = nullptr;
    char *guard = nullptr;

    explicit Guarded(size_t size)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t mapped = (size + page - 1) / page * page + page;
        void *area =
            mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // The check's own exit handlers must not run in this process.
        if (area == MAP_FAILED) {
            std::perror("mmap");
            _exit(2);
        }
        guard = static_cast<char *>(area) + mapped - page;
        mprotect(guard, page, PROT_NONE);
        data = guard - size;
        std::memset(data, 0, size);
    }
};

Guarded *messageBuffer = nullptr;
Guarded *valueBuffer = nullptr;
const char *currentEntry = "loading";
// Where the records go: a descriptor of the probe's own, not standard output,
// which belongs to the library.
int recordFd = -1;

bool inGuard(const Guarded *buffer, const void *address)
{
    const char *at = static_cast<const char *>(address);
    return buffer && at >= buffer->guard && at < buffer->guard + sysconf(_SC_PAGESIZE);
}

bool writeAll(const char *text, size_t left)
{
    while (left > 0) {
        const ssize_t written = write(recordFd, text, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text += written;
        left -= size_t(written);
    }
    return true;
}

void writeAll(const char *text)
{
    (void)writeAll(text, std::strlen(text));
}

// A fault in a guard page is a write past that buffer; any other fault is left
// to end the process, so that the check sees the signal.
void onFault(int signal, siginfo_t *info, void *)
{
    const char *buffer = inGuard(messageBuffer, info->si_addr) ? "message"
                         : inGuard(valueBuffer, info->si_addr) ? "value"
                                                               : nullptr;
    if (buffer) {
        writeAll("overrun\t");
        writeAll(currentEntry);
        writeAll("\t");
        writeAll(buffer);
        writeAll("\n");
        _exit(OverrunExit);
    }
    // Should the signal not come again, the process still ends as if it had.
    if (::signal(signal, SIG_DFL) == SIG_ERR || raise(signal) != 0)
        _exit(128 + signal);
}

void record(const QByteArray &line)
{
    // A record that cannot be written (the library closed descriptors it did
    // not open) would leave the check judging on what is missing; the probe
    // ends instead, and the check sees no last record.
    const QByteArray whole = line + '\n';
    if (!writeAll(whole.constData(), size_t(whole.size())))
        _exit(RecordLostExit);
}

QByteArray text(const char *buffer, int size, bool *terminated)
{
    const void *end = std::memchr(buffer, 0, size_t(size));
    *terminated = end != nullptr;
    return QByteArray(buffer, end ? int(static_cast<const char *>(end) - buffer) : size);
}

long long nowUs()
{
    // The monotonic clock is always there on Linux; a time of 0 would only
    // show as a call of no duration.
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// Calls one entry point as the program does and records what it left.
template <typename Call>
int call(const char *entry, int arg, bool withValue, Call &&invoke)
{
    currentEntry = entry;
    record(QByteArray("enter\t") + entry + '\t' + QByteArray::number(arg));
    const long long start = nowUs();
    const int result = invoke();
    const long long took = nowUs() - start;
    currentEntry = "after";
    bool messageEnds = false, valueEnds = true;
    const QByteArray message = text(messageBuffer->data, MessageSize, &messageEnds);
    const QByteArray value =
        withValue ? text(valueBuffer->data, ValueSize, &valueEnds) : QByteArray();
    record(QByteArray("return\t") + entry + '\t' + QByteArray::number(arg) + '\t' +
           QByteArray::number(result) + '\t' + QByteArray::number(took) + '\t' + message.toHex() +
           '\t' + (messageEnds ? "1" : "0") + '\t' + value.toHex() + '\t' +
           (valueEnds ? "1" : "0"));
    return result;
}

} // namespace

int run(const char *library, bool read, int records)
{
    recordFd = records;
    // The library sees the locale that the program, through Qt, sets up; one
    // the C library lacks leaves the C locale, for the program too.
    (void)std::setlocale(LC_ALL, "");
    // A library that crashes leaves no core file behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    Guarded message(MessageSize);
    Guarded value(ValueSize);
    messageBuffer = &message;
    valueBuffer = &value;
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action
    {
    };
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);

    // As the program's QLibrary loads it: lazy binding, local symbols.
    currentEntry = "loading";
    void *handle = dlopen(library, RTLD_LAZY);
    if (!handle) {
        record(QByteArray("loaderror\t") + QByteArray(dlerror()));
        record("done");
        return 0;
    }
    record("loaded");
    void *found[5];
    for (int i = 0; i < 5; ++i) {
        found[i] = dlsym(handle, Entries[i]);
        record(QByteArray("export\t") + Entries[i] + (found[i] ? "\t1" : "\t0"));
    }
    using Text = int (*)(char *);
    using Open = int (*)(int, char *);
    using Info = int (*)(int, char *, char *);
    const auto open = reinterpret_cast<Open>(found[0]);
    const auto close = reinterpret_cast<Text>(found[1]);
    const auto status = reinterpret_cast<Text>(found[2]);
    const auto readCard = reinterpret_cast<Text>(found[3]);
    const auto info = reinterpret_cast<Info>(found[4]);

    if (!read) {
        if (status)
            call("getDeviceStatus", 0, false, [&] { return status(message.data); });
        record("done");
        return 0;
    }
    if (open)
        call("OpenDevice", -1, false, [&] { return open(-1, message.data); });
    // A read as the read-card command makes it: one message buffer for the
    // whole read, the value buffer's first 200 bytes cleared before each item.
    std::memset(message.data, 0, MessageSize);
    if (readCard &&
        call("readCard", 0, false, [&] { return readCard(message.data); }) == ReadSuccess && info) {
        for (int index = 0; index < 9; ++index) {
            std::memset(value.data, 0, 200);
            call("GetCardInfo", index, true, [&] { return info(index, value.data, message.data); });
        }
        call("GetCardInfo", 11, true, [&] { return info(11, value.data, message.data); });
    }
    if (close) {
        std::memset(message.data, 0, MessageSize);
        call("CloseDevice", 0, false, [&] { return close(message.data); });
    }
    record("done");
    return 0;
}

} // namespace probe

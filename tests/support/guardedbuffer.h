#pragma once

#include <QtGlobal>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

// A buffer whose last byte sits just before an inaccessible page, so that any
// read or write past its end faults at once instead of going unnoticed.
class GuardedBuffer
{
public:
    explicit GuardedBuffer(size_t size) : length(size)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        mapped = (size + page - 1) / page * page + page;
        void *area =
            mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        Q_ASSERT(area != MAP_FAILED);
        base = static_cast<char *>(area);
        mprotect(base + mapped - page, page, PROT_NONE);
        bytes = base + mapped - page - size;
        std::memset(bytes, 0, size);
    }
    ~GuardedBuffer() { munmap(base, mapped); }
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    char *data() const { return bytes; }
    size_t size() const { return length; }

private:
    size_t length;
    size_t mapped;
    char *base;
    char *bytes;
};

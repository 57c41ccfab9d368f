/*
 * Each exported entry point builds a Call with makeCall and passes it to answer, which logs it,
 * takes the next scripted reply for that entry name and copies the reply's bytes into the caller's
 * buffers. The log, the reply queues and the observer are unlocked globals that last until reset,
 * so a test resets and scripts first, then runs its code and reads calls.
 */
#include "fakereader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

namespace fake {
namespace {

std::vector<Call> recorded;
std::map<std::string, std::deque<Reply>> scripted;
int (*entryObserver)() = nullptr;

// Copies all size bytes, past any '\0', so a non-null buffer must really be that large: 65536
// bytes for a value.
std::string snapshot(const char *buffer, int size)
{
    return buffer ? std::string(buffer, size) : std::string();
}

int answer(Call call)
{
    // Taken out before the move below, which leaves call's strings unspecified.
    const std::string entry = call.entry;
    char *message = const_cast<char *>(call.message);
    char *value = const_cast<char *>(call.value);
    recorded.push_back(std::move(call));

    Reply reply;
    auto &queue = scripted[entry];
    if (!queue.empty()) {
        reply = queue.front();
        queue.pop_front();
    }
    // A script that would overrun the caller's buffers is a fault of the test.
    if (reply.message.size() > size_t(MessageSize) || reply.value.size() > size_t(ValueSize)) {
        std::fprintf(stderr, "fake reader: scripted reply larger than the buffers\n");
        std::abort();
    }
    // A null buffer is skipped, though its reply is used up. Bytes beyond the reply's length keep
    // what the caller had there.
    if (reply.writesMessage && message)
        std::memcpy(message, reply.message.data(), reply.message.size());
    if (reply.writesValue && value)
        std::memcpy(value, reply.value.data(), reply.value.size());
    return reply.result;
}

Call makeCall(const char *entry, char *message)
{
    Call call;
    // Runs before the call is recorded, so an observer that looks at calls() sees only earlier
    // ones.
    if (entryObserver)
        call.observedAtEntry = entryObserver();
    call.entry = entry;
    call.message = message;
    call.messageAtEntry = snapshot(message, MessageSize);
    return call;
}

} // namespace

void reset()
{
    recorded.clear();
    scripted.clear();
    entryObserver = nullptr;
}

void observeEntry(int (*observer)())
{
    entryObserver = observer;
}

void script(const std::string &entry, const Reply &reply)
{
    scripted[entry].push_back(reply);
}

// The reference is to the live log: later calls extend it and reset empties it.
const std::vector<Call> &calls()
{
    return recorded;
}

} // namespace fake

// Builds of this library that leave out one entry point stand for a vendor
// library that lacks it.
extern "C" {

#ifdef FAKE_NEEDS_DEPENDENCY
int fakereader_dependency(void);
// Makes the dependency a real one, which the linker keeps.
int fakereader_uses_dependency(void)
{
    return fakereader_dependency();
}
#endif

#ifndef FAKE_WITHOUT_OpenDevice
int OpenDevice(int port, char *message)
{
    fake::Call call = fake::makeCall("OpenDevice", message);
    call.port = port;
    return fake::answer(std::move(call));
}
#endif

#ifndef FAKE_WITHOUT_CloseDevice
int CloseDevice(char *message)
{
    return fake::answer(fake::makeCall("CloseDevice", message));
}
#endif

#ifndef FAKE_WITHOUT_getDeviceStatus
int getDeviceStatus(char *message)
{
    return fake::answer(fake::makeCall("getDeviceStatus", message));
}
#endif

#ifndef FAKE_WITHOUT_readCard
int readCard(char *message)
{
    return fake::answer(fake::makeCall("readCard", message));
}
#endif

#ifndef FAKE_WITHOUT_GetCardInfo
int GetCardInfo(int index, char *value, char *message)
{
    fake::Call call = fake::makeCall("GetCardInfo", message);
    call.index = index;
    call.value = value;
    // Must precede answer, which may overwrite the buffer.
    call.valueAtEntry = fake::snapshot(value, fake::ValueSize);
    return fake::answer(std::move(call));
}
#endif
}

#pragma once

#include <string>
#include <vector>

// A scriptable reader library for the tests. It exports the five entry points
// of libTIRV_IDCard.so, records every call with its arguments and the buffers
// as it found them, and answers with scripted results and bytes.
namespace fake {

constexpr int MessageSize = 200;
constexpr int ValueSize = 65536;

struct Call
{
    std::string entry;
    int port = 0;  // OpenDevice only
    int index = 0; // GetCardInfo only
    const char *message = nullptr;
    const char *value = nullptr;
    // The buffers as the call found them: all MessageSize or ValueSize bytes,
    // empty for a null pointer.
    std::string messageAtEntry;
    std::string valueAtEntry;
    // What the entry observer said when the call came in, or -1 without one.
    int observedAtEntry = -1;
};

struct Reply
{
    int result = 0;
    // Bytes copied to the buffer's start exactly as given: a text without a
    // trailing '\0' leaves the buffer unterminated.
    bool writesMessage = false;
    std::string message;
    bool writesValue = false;
    std::string value;
};

// Forgets all calls and scripted replies.
void reset();
// Queues a reply for the next call of entry; once the queue is empty, calls of
// entry get the default reply: result 0, nothing written.
void script(const std::string &entry, const Reply &reply);
const std::vector<Call> &calls();
// Asks observer at the start of every entry point and keeps its answer in the
// call; null (also after reset) for none. A test counts with it what had
// reached Qt's message handler before the library was entered.
void observeEntry(int (*observer)());

} // namespace fake

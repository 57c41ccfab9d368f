/* A reader library that crashes or hangs in the entry point named by
 * IDCARD_BREAK_IN, as IDCARD_BREAK_HOW says ("crash" or "hang"); every other
 * entry point succeeds at once, readCard with a card read. */
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

static void maybe_break(const char *entry)
{
    const char *in = getenv("IDCARD_BREAK_IN");
    const char *how = getenv("IDCARD_BREAK_HOW");
    if (!in || strcmp(in, entry) != 0)
        return;
    if (how && strcmp(how, "hang") == 0) {
        for (;;)
            pause();
    }
    raise(SIGSEGV);
}

static int answer(const char *entry, char *message, int result)
{
    maybe_break(entry);
    strcpy(message, "ok");
    return result;
}

EXPORT int OpenDevice(int port, char *message)
{
    (void)port;
    return answer("OpenDevice", message, 0);
}

EXPORT int CloseDevice(char *message)
{
    return answer("CloseDevice", message, 0);
}

EXPORT int getDeviceStatus(char *message)
{
    return answer("getDeviceStatus", message, 0);
}

EXPORT int readCard(char *message)
{
    return answer("readCard", message, 131001);
}

EXPORT int GetCardInfo(int index, char *value, char *message)
{
    (void)index;
    strcpy(value, "x");
    return answer("GetCardInfo", message, 0);
}

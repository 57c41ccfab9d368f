/* A reader library with one chosen fault, for the tests of the shipped program
 * and of the check command. Without a fault it answers every call at once and
 * reads a small made-up card, in UTF-8, with a 2 x 2 BMP photo.
 *
 *   IDCARD_BREAK_IN   the entry point that crashes (IDCARD_BREAK_HOW unset or
 *                     "crash"), hangs ("hang") or ends the process with exit
 *                     code 3 ("exit")
 *   IDCARD_FAULT      one of: message-without-nul, item-without-nul,
 *                     message-overrun, value-overrun, gb18030-text,
 *                     photo-not-image, photo-not-base64, wrong-check-digit,
 *                     close-stdout (OpenDevice closes standard output, as a
 *                     vendor's library may to silence itself) */
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

enum
{
    MessageSize = 200,
    ValueSize = 65536
};

static const char *const Items[9] = {"测试",     "男",        "汉",
                                     "19900101", "测试路1号", "990101199001010019",
                                     "测试局",   "20200101",  "20400101"};
static const char Photo[] =
    "Qk1GAAAAAAAAADYAAAAoAAAAAgAAAAIAAAABABgAAAAAABAAAAATCwAAEwsAAAAAAAAAAAAA"
    "AAD/AAD/AAAAAP8AAP8AAA==";

static int fault(const char *name)
{
    const char *chosen = getenv("IDCARD_FAULT");
    return chosen && strcmp(chosen, name) == 0;
}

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
    if (how && strcmp(how, "exit") == 0)
        exit(3);
    raise(SIGSEGV);
}

static int answer(const char *entry, char *message, int result)
{
    maybe_break(entry);
    if (fault("message-without-nul") && strcmp(entry, "readCard") == 0)
        memset(message, 'm', MessageSize);
    else if (fault("message-overrun") && strcmp(entry, "readCard") == 0)
        memset(message, 'm', MessageSize + 1);
    else
        strcpy(message, "ok");
    return result;
}

EXPORT int OpenDevice(int port, char *message)
{
    (void)port;
    if (fault("close-stdout"))
        close(STDOUT_FILENO);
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
    if (index == 11)
        strcpy(value, fault("photo-not-image")    ? "bm90IGFuIGltYWdl"
                      : fault("photo-not-base64") ? "Qk1G*not*base64!"
                                                  : Photo);
    else if (index == 0 && fault("gb18030-text"))
        strcpy(value, "\xb2\xe2\xca\xd4"); /* 测试 in GB18030 */
    else if (index == 1 && fault("item-without-nul"))
        memset(value, 'v', ValueSize);
    else if (index == 2 && fault("value-overrun"))
        memset(value, 'v', ValueSize + 1);
    else if (index == 5 && fault("wrong-check-digit"))
        strcpy(value, "990101199001010010");
    else if (index >= 0 && index < 9)
        strcpy(value, Items[index]);
    return answer("GetCardInfo", message, 0);
}

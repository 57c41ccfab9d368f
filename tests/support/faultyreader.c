/* A reader library with one chosen fault, for the tests of the shipped program
 * and of the check command. Without a fault it answers every call at once and
 * reads a small made-up card, in UTF-8, with a 2 x 2 BMP photo.
 *
 *   IDCARD_BREAK_IN   the entry point that crashes (IDCARD_BREAK_HOW unset or
 *                     "crash"), hangs ("hang"), ends the process with exit
 *                     code 3 ("exit") or with another ("exit:CODE"), or closes
 *                     every descriptor and then hangs ("close-all")
 *   IDCARD_FAULT      one or more, separated by commas, of: message-without-nul,
 *                     item-without-nul, info-keeps-message (GetCardInfo
 *                     leaves the message buffer as it is), message-overrun, value-overrun,
 *                     gb18030-text, photo-not-image, photo-not-base64,
 *                     wrong-check-digit, empty-name, private-use-name,
 *                     read-gives-0, open-fails, status-fails (getDeviceStatus
 *                     gives 3 and a message in no encoding), close-stdout (OpenDevice closes
 * standard output, as a vendor's library may to silence itself), silence-stdout (loading points it
 * at /dev/null), chatter (loading and readCard write debug text without a newline, and records of
 * the check's own form), fake-done (readCard writes "done" and crashes), control-characters
 * (readCard's message holds them), data-in-message (readCard's message holds the name and the ID
 * number), data-on-stderr (CloseDevice writes them to standard error and crashes), helper
 * (OpenDevice starts a process that outlives the call; its pid is written to the file
 * IDCARD_HELPER_PID_FILE) */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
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
    const size_t length = strlen(name);
    while (chosen && *chosen) {
        if (strncmp(chosen, name, length) == 0 && (chosen[length] == ',' || !chosen[length]))
            return 1;
        chosen = strchr(chosen, ',');
        chosen = chosen ? chosen + 1 : NULL;
    }
    return 0;
}

static void say(int fd, const char *text)
{
    if (write(fd, text, strlen(text)) < 0)
        abort();
}

__attribute__((constructor)) static void load(void)
{
    if (fault("silence-stdout")) {
        const int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, STDOUT_FILENO);
        close(nothing);
    }
    if (fault("chatter"))
        say(STDOUT_FILENO, "vendor debug: export\tOpenDevice\t0 ");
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
    if (how && strncmp(how, "exit:", 5) == 0)
        exit(atoi(how + 5));
    if (how && strcmp(how, "close-all") == 0) {
        for (int fd = 0; fd < 1024; ++fd)
            close(fd);
        for (;;)
            pause();
    }
    raise(SIGSEGV);
}

static int answer(const char *entry, char *message, int result)
{
    maybe_break(entry);
    if (fault("info-keeps-message") && strcmp(entry, "GetCardInfo") == 0)
        return result;
    if (fault("message-without-nul") && strcmp(entry, "readCard") == 0)
        memset(message, 'm', MessageSize);
    else if (fault("message-overrun") && strcmp(entry, "readCard") == 0)
        memset(message, 'm', MessageSize + 1);
    else if (fault("control-characters") && strcmp(entry, "readCard") == 0)
        strcpy(message, "ok \033[2J\033[31mred\rover");
    else if (fault("data-in-message") && strcmp(entry, "readCard") == 0)
        strcpy(message, "OK 测试 990101199001010019");
    else
        strcpy(message, "ok");
    return result;
}

EXPORT int OpenDevice(int port, char *message)
{
    (void)port;
    if (fault("close-stdout"))
        close(STDOUT_FILENO);
    if (fault("helper")) {
        const pid_t helper = fork();
        if (helper == 0) {
            for (;;)
                pause();
        }
        FILE *file = fopen(getenv("IDCARD_HELPER_PID_FILE"), "w");
        if (file) {
            fprintf(file, "%d\n", (int)helper);
            fclose(file);
        }
    }
    return answer("OpenDevice", message, fault("open-fails") ? -2 : 0);
}

EXPORT int CloseDevice(char *message)
{
    if (fault("data-on-stderr")) {
        say(STDERR_FILENO, "closing the card of 测试 990101199001010019\n");
        raise(SIGSEGV);
    }
    return answer("CloseDevice", message, 0);
}

EXPORT int getDeviceStatus(char *message)
{
    if (fault("status-fails")) {
        maybe_break("getDeviceStatus");
        strcpy(message, "\xff\xfe");
        return 3;
    }
    return answer("getDeviceStatus", message, 0);
}

EXPORT int readCard(char *message)
{
    if (fault("chatter"))
        say(STDOUT_FILENO, "reading");
    if (fault("fake-done")) {
        say(STDOUT_FILENO, "done\n");
        raise(SIGSEGV);
    }
    return answer("readCard", message, fault("read-gives-0") ? 0 : 131001);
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
    else if (index == 0 && fault("empty-name"))
        value[0] = '\0';
    else if (index == 0 && fault("private-use-name"))
        strcpy(value, "测\xee\x80\x80"); /* U+E000 */
    else if (index == 5 && fault("wrong-check-digit"))
        strcpy(value, "990101199001010010");
    else if (index >= 0 && index < 9)
        strcpy(value, Items[index]);
    return answer("GetCardInfo", message, 0);
}

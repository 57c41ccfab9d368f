/*
 * A simulated card reader that exports the five entry points of
 * libTIRV_IDCard.so, so that the program shows its whole job on a machine
 * without a reader. See simreader.h for the result codes and the card file.
 *
 * Texts are kept in UTF-8 here and handed out in the encoding of the caller's
 * locale, as a real reader library does.
 */
#include "simreader.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

enum
{
    MESSAGE_SIZE = 200,
    VALUE_SIZE = 65536,
    TEXT_ITEMS = 9,
    PHOTO_SLOT = TEXT_ITEMS, /* where a card keeps its photo among its items */
    CARD_SLOTS = TEXT_ITEMS + 1,
    MAX_CARD_FILE = 1 << 20,
    /* The largest image whose Base64 text still fits the value buffer. */
    MAX_PHOTO_FILE = (VALUE_SIZE - 1) / 4 * 3,
    PHOTO_WIDTH = 102,
    PHOTO_HEIGHT = 126,
};

/* One card, its items already in the caller's encoding, each NUL-terminated. */
struct card
{
    char item[CARD_SLOTS][VALUE_SIZE];
};

static int device_open;
static int have_card;
static struct card current;
/* A read fills this one first, so a failed read never leaves half a card. */
static struct card staging;

/* The card file's keys, in card field order, then the photo's. */
static const char *const card_keys[CARD_SLOTS] = {
    "name", "sex",       "nation",     "birth",    "address",
    "id",   "authority", "valid_from", "valid_to", "photo",
};

/* The built-in card: a made-up person in a made-up place (region code 99 is
 * no Chinese region); the ID number carries a correct check digit. */
static const char *const sample_items[TEXT_ITEMS] = {
    "李示例",
    "女",
    "汉",
    "19900307",
    "示例省演示市样本区测试路88号",
    "990101199003071245",
    "演示市公安局样本分局",
    "20200815",
    "20400815",
};

/*
 * Converts NUL-terminated UTF-8 text into the locale's encoding, writing at most
 * size - 1 bytes and a NUL. A character that does not fit is left out whole.
 * Returns 0, 1 when the text was cut to fit, or -1 when it is no valid UTF-8.
 * When the locale cannot express the text, the UTF-8 bytes are handed out as
 * they are.
 */
static int to_locale(const char *utf8, char *out, size_t size)
{
    const char *codeset = nl_langinfo(CODESET);
    size_t in_left = strlen(utf8);
    size_t out_left = size - 1;
    char *in = (char *)utf8;
    char *at = out;
    iconv_t cd = iconv_open(codeset, "UTF-8");
    int result = 0;

    /* iconv_open's error value is (iconv_t)-1, an integer cast by its API. */
    if (cd != (iconv_t)-1) { /* NOLINT(performance-no-int-to-ptr) */
        if (iconv(cd, &in, &in_left, &at, &out_left) != (size_t)-1 || errno == E2BIG) {
            *at = '\0';
            iconv_close(cd);
            return in_left ? 1 : 0;
        }
        iconv_close(cd);
    }

    /* Either the locale's encoding is unknown to iconv or it cannot express the
     * text: check the UTF-8 and hand it out unconverted. */
    cd = iconv_open("UTF-8", "UTF-8");
    in = (char *)utf8;
    in_left = strlen(utf8);
    at = out;
    out_left = size - 1;
    if (cd == (iconv_t)-1) /* NOLINT(performance-no-int-to-ptr): as above */
        return -1;
    if (iconv(cd, &in, &in_left, &at, &out_left) == (size_t)-1 && errno != E2BIG)
        result = -1;
    else if (in_left)
        result = 1;
    iconv_close(cd);
    *at = '\0';
    return result;
}

static void say(char *message, const char *utf8)
{
    if (message)
        to_locale(utf8, message, MESSAGE_SIZE);
}

static void sayf(char *message, const char *format, ...) __attribute__((format(printf, 2, 3)));

static void sayf(char *message, const char *format, ...)
{
    char text[MESSAGE_SIZE * 2];
    va_list args;

    va_start(args, format);
    /* A long text is cut, as the message buffer would cut it anyway. */
    if (vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    va_end(args);
    say(message, text);
}

static void put_le(unsigned char *at, unsigned long value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = (unsigned char)(value >> (8 * i));
}

static size_t base64(const unsigned char *data, size_t size, char *out)
{
    /* The 64 digits, then the padding. */
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    enum { PAD = 64 };
    size_t n = 0;

    for (size_t i = 0; i < size; i += 3) {
        const unsigned long b = (unsigned long)data[i] << 16 |
                                (i + 1 < size ? (unsigned long)data[i + 1] << 8 : 0) |
                                (i + 2 < size ? data[i + 2] : 0);
        out[n++] = digits[b >> 18 & 63];
        out[n++] = digits[b >> 12 & 63];
        out[n++] = digits[i + 1 < size ? b >> 6 & 63 : PAD];
        out[n++] = digits[i + 2 < size ? b & 63 : PAD];
    }
    out[n] = '\0';
    return n;
}

static int inside_ellipse(int x, int y, int cx, int cy, int rx, int ry)
{
    const long dx = x - cx, dy = y - cy;
    return dx * dx * ry * ry + dy * dy * rx * rx <= (long)rx * rx * ry * ry;
}

/* Draws the sample photo, a grey head-and-shoulders silhouette on a pale blue
 * ground with the corners marked, as a 24-bit BMP file; returns its size. */
static size_t sample_photo_bmp(unsigned char *bmp)
{
    const int stride = (PHOTO_WIDTH * 3 + 3) / 4 * 4;
    const size_t pixels = (size_t)stride * PHOTO_HEIGHT;
    const size_t size = 54 + pixels;

    memset(bmp, 0, size);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put_le(bmp + 2, size, 4);
    put_le(bmp + 10, 54, 4);
    put_le(bmp + 14, 40, 4);
    put_le(bmp + 18, PHOTO_WIDTH, 4);
    put_le(bmp + 22, PHOTO_HEIGHT, 4);
    put_le(bmp + 26, 1, 2);
    put_le(bmp + 28, 24, 2);
    put_le(bmp + 34, pixels, 4);
    put_le(bmp + 38, 2835, 4);
    put_le(bmp + 42, 2835, 4);

    for (int y = 0; y < PHOTO_HEIGHT; ++y) {
        /* BMP rows run from the bottom up. */
        unsigned char *row = bmp + 54 + (size_t)(PHOTO_HEIGHT - 1 - y) * stride;
        for (int x = 0; x < PHOTO_WIDTH; ++x) {
            unsigned char *pixel = row + (size_t)x * 3;
            unsigned char r = 0xd4, g = 0xe6, b = 0xf7;
            const int head = inside_ellipse(x, y, 51, 50, 21, 26);
            const int neck = x >= 42 && x <= 60 && y >= 70 && y <= 92;
            const int body = inside_ellipse(x, y, 51, 128, 48, 38);
            const int corner = (x < 8 || x >= PHOTO_WIDTH - 8) && (y < 8 || y >= PHOTO_HEIGHT - 8);
            if (corner) {
                r = 0xc0, g = 0x30, b = 0x30;
            } else if (head) {
                r = 0x8a, g = 0x93, b = 0x9e;
            } else if (neck || body) {
                r = 0x4a, g = 0x55, b = 0x68;
            }
            pixel[0] = b;
            pixel[1] = g;
            pixel[2] = r;
        }
    }
    return size;
}

static void load_sample(struct card *card)
{
    static unsigned char bmp[54 + (PHOTO_WIDTH * 3 + 3) / 4 * 4 * PHOTO_HEIGHT];

    for (int i = 0; i < TEXT_ITEMS; ++i)
        to_locale(sample_items[i], card->item[i], VALUE_SIZE);
    base64(bmp, sample_photo_bmp(bmp), card->item[PHOTO_SLOT]);
}

/* Reads a whole file of at most limit bytes into a fresh NUL-terminated buffer. */
static char *read_file(const char *path, size_t limit, size_t *size, int *too_big)
{
    FILE *file = fopen(path, "rb");
    char *data;
    int failed;

    *too_big = 0;
    if (!file)
        return NULL;
    data = malloc(limit + 2);
    *size = data ? fread(data, 1, limit + 1, file) : 0;
    failed = !data || ferror(file);
    /* A file that does not even close cleanly counts as unreadable. */
    failed = fclose(file) != 0 || failed;
    if (failed) {
        free(data);
        return NULL;
    }
    if (*size > limit) {
        *too_big = 1;
        free(data);
        return NULL;
    }
    data[*size] = '\0';
    return data;
}

static int is_image(const unsigned char *data, size_t size)
{
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return (size >= 2 && data[0] == 'B' && data[1] == 'M') ||
           (size >= sizeof png && memcmp(data, png, sizeof png) == 0) ||
           (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff);
}

static char *trim(char *text)
{
    char *end = text + strlen(text);
    while (*text == ' ' || *text == '\t')
        ++text;
    while (end > text && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
        --end;
    *end = '\0';
    return text;
}

/* Loads the photo named in a card file, relative to the card file's folder. */
static int load_photo(const char *card_path, const char *photo, char *out, char *message)
{
    char path[4096];
    const char *slash = strrchr(card_path, '/');
    size_t size;
    int too_big = 0;
    char *data;
    int length;

    if (photo[0] == '/' || !slash)
        length = snprintf(path, sizeof path, "%s", photo);
    else
        length = snprintf(path, sizeof path, "%.*s/%s", (int)(slash - card_path), card_path, photo);
    /* A path cut at the buffer's end would name another file. */
    data = length >= 0 && (size_t)length < sizeof path
               ? read_file(path, MAX_PHOTO_FILE, &size, &too_big)
               : NULL;
    if (!data) {
        say(message, too_big ? "证件文件错误：照片文件过大" : "证件文件错误：照片文件无法读取");
        return SIM_CARD_FILE_BAD;
    }
    if (!is_image((const unsigned char *)data, size)) {
        free(data);
        say(message, "证件文件错误：照片不是BMP、PNG或JPEG图像");
        return SIM_CARD_FILE_BAD;
    }
    base64((const unsigned char *)data, size, out);
    free(data);
    return 0;
}

/* Parses a UTF-8 key=value card file into card; on any fault the card is not
 * to be used, and the message says what is wrong. */
static int load_card_file(const char *path, struct card *card, char *message)
{
    int seen[CARD_SLOTS] = {0};
    char photo[4096] = "";
    size_t size;
    int too_big;
    int line_no = 0;
    char *data = read_file(path, MAX_CARD_FILE, &size, &too_big);
    char *line;
    char *next;

    if (!data) {
        say(message, too_big ? "证件文件过大" : "证件文件无法读取");
        return SIM_CARD_FILE_UNREADABLE;
    }
    if (strlen(data) != size) {
        free(data);
        say(message, "证件文件格式错误：含有空字节");
        return SIM_CARD_FILE_BAD;
    }

    for (line = data; line; line = next) {
        char *eq;
        char *key;
        char *value;
        int slot;

        next = strchr(line, '\n');
        if (next)
            *next++ = '\0';
        ++line_no;
        line = trim(line);
        if (line[0] == '\0' || line[0] == '#')
            continue;
        eq = strchr(line, '=');
        if (!eq) {
            sayf(message, "证件文件格式错误：第%d行缺少“=”", line_no);
            free(data);
            return SIM_CARD_FILE_BAD;
        }
        *eq = '\0';
        key = trim(line);
        value = trim(eq + 1);
        for (slot = 0; slot < CARD_SLOTS && strcmp(key, card_keys[slot]) != 0; ++slot)
            ;
        if (slot == CARD_SLOTS || seen[slot]) {
            sayf(message, "证件文件格式错误：第%d行的键%s", line_no,
                 slot == CARD_SLOTS ? "未知" : "重复");
            free(data);
            return SIM_CARD_FILE_BAD;
        }
        seen[slot] = 1;
        if (slot == PHOTO_SLOT) {
            const int length = snprintf(photo, sizeof photo, "%s", value);
            if (length < 0 || (size_t)length >= sizeof photo) {
                sayf(message, "证件文件格式错误：第%d行的值无效", line_no);
                free(data);
                return SIM_CARD_FILE_BAD;
            }
        } else if (to_locale(value, card->item[slot], VALUE_SIZE) != 0) {
            sayf(message, "证件文件格式错误：第%d行的值无效", line_no);
            free(data);
            return SIM_CARD_FILE_BAD;
        }
    }
    free(data);

    for (int slot = 0; slot < CARD_SLOTS; ++slot) {
        if (!seen[slot]) {
            sayf(message, "证件文件格式错误：缺少%s", card_keys[slot]);
            return SIM_CARD_FILE_BAD;
        }
    }
    return load_photo(path, photo, card->item[PHOTO_SLOT], message);
}

/* What lies on the reader: the sample card, a card file, or nothing. */
static const char *card_source(void)
{
    const char *source = getenv(SIM_CARD_ENV);
    return source && source[0] ? source : NULL;
}

static int card_present(void)
{
    const char *source = card_source();
    return !source || strcmp(source, "none") != 0;
}

EXPORT int OpenDevice(int port, char *message)
{
    if (port != -1) {
        sayf(message, "端口%d上没有读卡器", port);
        return SIM_NO_SUCH_PORT;
    }
    if (device_open) {
        say(message, "设备已打开");
        return SIM_OK;
    }
    device_open = 1;
    say(message, "设备打开成功");
    return SIM_OK;
}

EXPORT int CloseDevice(char *message)
{
    if (!device_open) {
        say(message, "设备未打开");
        return SIM_NOT_OPEN;
    }
    device_open = 0;
    say(message, "设备已关闭");
    return SIM_OK;
}

EXPORT int getDeviceStatus(char *message)
{
    if (!device_open) {
        say(message, "设备未打开");
        return SIM_STATUS_CLOSED;
    }
    if (!card_present()) {
        say(message, "设备已打开，无卡");
        return SIM_STATUS_NO_CARD;
    }
    say(message, "设备已打开，有卡");
    return SIM_STATUS_CARD;
}

EXPORT int readCard(char *message)
{
    const char *source = card_source();
    int result;

    if (!device_open) {
        say(message, "读卡失败：设备未打开");
        return SIM_NOT_OPEN;
    }
    if (!card_present()) {
        say(message, "读卡失败：读卡器上没有证件");
        return SIM_NO_CARD;
    }
    if (source) {
        result = load_card_file(source, &staging, message);
        if (result != 0)
            return result;
    } else {
        load_sample(&staging);
    }
    memcpy(&current, &staging, sizeof current);
    have_card = 1;
    say(message, "读卡成功");
    return SIM_READ_OK;
}

EXPORT int GetCardInfo(int index, char *value, char *message)
{
    const int slot = index == SIM_PHOTO_INDEX ? PHOTO_SLOT : index;

    if (!have_card) {
        if (value)
            value[0] = '\0';
        say(message, "取信息失败：尚未读卡");
        return SIM_NOT_READ;
    }
    if (slot < 0 || slot > PHOTO_SLOT || (slot == PHOTO_SLOT && index != SIM_PHOTO_INDEX)) {
        if (value)
            value[0] = '\0';
        sayf(message, "取信息失败：没有序号为%d的信息", index);
        return SIM_NO_SUCH_ITEM;
    }
    if (value)
        memcpy(value, current.item[slot], strlen(current.item[slot]) + 1);
    say(message, "取信息成功");
    return SIM_OK;
}

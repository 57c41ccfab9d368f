#pragma once

/*
 * The simulated reader's own results, beside the read success code 131001 that
 * the program acts on. -6 is never used: the program's reader binding gives it
 * for an entry point it cannot reach.
 *
 * Which card lies on the reader is told by the environment variable
 * IDCARD_SIM_CARD, read at every call:
 *   unset or empty  the built-in sample card
 *   none            no card on the reader
 *   a path          a UTF-8 card file of key=value lines, one per item: name,
 *                   sex, nation, birth, address, id, authority, valid_from,
 *                   valid_to, and photo, the path of a BMP, PNG or JPEG file
 *                   (relative to the card file's folder) of at most 49,149
 *                   bytes; blank lines and lines starting with # are skipped.
 */

#define SIM_CARD_ENV "IDCARD_SIM_CARD"

enum
{
    SIM_OK = 0,
    SIM_READ_OK = 131001,
    SIM_PHOTO_INDEX = 11,

    /* getDeviceStatus */
    SIM_STATUS_CLOSED = 0,
    SIM_STATUS_NO_CARD = 1,
    SIM_STATUS_CARD = 2,

    /* failures */
    SIM_NO_SUCH_PORT = -2,         /* OpenDevice: only port -1, automatic choice */
    SIM_NOT_OPEN = -3,             /* CloseDevice, readCard: the reader is not open */
    SIM_NO_CARD = -4,              /* readCard: no card on the reader */
    SIM_CARD_FILE_UNREADABLE = -5, /* readCard: the card file is missing or unreadable */
    SIM_CARD_FILE_BAD = -7,        /* readCard: the card file or its photo is malformed */
    SIM_NOT_READ = -8,             /* GetCardInfo: no card has been read yet */
    SIM_NO_SUCH_ITEM = -9,         /* GetCardInfo: an index other than 0 to 8 and 11 */
};

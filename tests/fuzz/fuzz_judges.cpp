// A libFuzzer target for the check's judges of what a reader library hands
// out: its encodings, the characters of a card's text, the masking, the ID
// number and the photo. Each input is one text of the library's, judged as
// the check judges it, and every verdict is checked against what it claims.
//
// Input: u8 locale (even: UTF-8, odd: GB18030), u8 item index (taken modulo
// 12), then the text's bytes.

#include "contract.h"

#include <QCoreApplication>
#include <QTextCodec>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool holds, const char *claim)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz_judges: %s\n", claim);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    // Qt's image readers want an application object.
    static int qtArgc = 1;
    static char *qtArgv[] = {(*argv)[0], nullptr};
    static QCoreApplication app(qtArgc, qtArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    QTextCodec *locale = QTextCodec::codecForName(data[0] % 2 ? "GB18030" : "UTF-8");
    const int index = data[1] % 12;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 2, int(size - 2));

    QString valid = "unset";
    const QString problem = contract::encodingProblem(locale, bytes, &valid);
    require(valid != "unset", "encodingProblem leaves its encoding unset");
    if (problem.isEmpty()) {
        require(valid.isEmpty(), "a text that reads right names another encoding");
        require(contract::validIn(locale, bytes), "a text invalid in the locale reads right");
    }
    if (!valid.isEmpty())
        require(contract::validIn(QTextCodec::codecForName(valid.toLatin1()), bytes),
                "the encoding named does not read the text");

    const QString text = locale->toUnicode(bytes);
    for (const QString &stray : contract::strayCharacters(text))
        require(stray.startsWith("U+") && stray.size() >= 6, "a stray character's name");

    const QString masked = contract::masked(index, text);
    require(masked.size() == text.size() || index == 5, "masking changes a text's length");
    if (masked != text) {
        require(masked.contains('*'), "a masked text without a star");
        require(index == 0 || index == 3 || index == 4 || index == 5,
                "an item that identifies no one is masked");
    }
    if (index == 5 && text.size() > 8)
        require(masked.mid(6, text.size() - 8) == QString(text.size() - 8, '*'),
                "an ID number's middle shows");

    if (contract::idNumberProblem(text).isEmpty())
        require(text.size() == 18, "a right ID number that is not 18 characters");

    const contract::Photo photo = contract::readPhoto(bytes);
    if (photo.format.isEmpty())
        require(!photo.readerError.isEmpty(), "a photo not read, and no reason");
    else
        require(photo.readerError.isEmpty() && !photo.size.isEmpty(),
                "a photo read, with a reason or without a size");
    return 0;
}

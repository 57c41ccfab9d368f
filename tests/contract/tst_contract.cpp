#include "contract.h"

#include <QTextCodec>
#include <QtTest>

// The check command's judges of a library's items, over every value they tell
// apart. The expectations are computed here as the standards define them, not
// with the judges' own tables.
namespace {

// ISO 7064 MOD 11-2, as the resident ID number uses it: the digit at position
// i, counted from the right with the check character at 1, weighs 2^(i-1)
// modulo 11, and the check character makes the weighted sum 1 modulo 11.
int weight(int fromLeft)
{
    int power = 1;
    for (int i = 0; i < 17 - fromLeft; ++i)
        power = power * 2 % 11;
    return power;
}

int weightedSum(const QString &digits)
{
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += digits[i].digitValue() * weight(i);
    return sum;
}

QChar checkCharacter(const QString &digits)
{
    const int value = (12 - weightedSum(digits) % 11) % 11;
    return value == 10 ? QChar('X') : QChar('0' + value);
}

// Seventeen digits of a made-up region and a real birth date whose weighted
// sum leaves the given remainder.
QString digitsWithRemainder(int remainder)
{
    for (int sequence = 0; sequence < 1000; ++sequence) {
        const QString digits = QString("99010119900307%1").arg(sequence, 3, 10, QChar('0'));
        if (weightedSum(digits) % 11 == remainder)
            return digits;
    }
    return QString();
}

QTextCodec *codec(const char *name)
{
    return QTextCodec::codecForName(name);
}

} // namespace

class tst_Contract : public QObject
{
    Q_OBJECT

private slots:
    void checkDigit_data();
    void checkDigit();
    void idForm_data();
    void idForm();
    void encoding_data();
    void encoding();
    void strayCharacters_data();
    void strayCharacters();
};

void tst_Contract::checkDigit_data()
{
    QTest::addColumn<QString>("digits");

    for (int remainder = 0; remainder <= 10; ++remainder) {
        const QString digits = digitsWithRemainder(remainder);
        QTest::addRow("remainder %d, check character %c", remainder,
                      checkCharacter(digits).toLatin1())
            << digits;
    }
}

// For every remainder the right check character passes, and each of the ten
// others is named as wrong beside the right one.
void tst_Contract::checkDigit()
{
    QFETCH(QString, digits);
    QCOMPARE(digits.size(), 17);

    const QChar right = checkCharacter(digits);
    QCOMPARE(contract::idNumberProblem(digits + right), QString());
    for (const QChar wrong : QString("0123456789X")) {
        if (wrong != right)
            QCOMPARE(contract::idNumberProblem(digits + wrong),
                     QString("its check digit is %1, not %2").arg(wrong).arg(right));
    }
}

void tst_Contract::idForm_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("problem");

    const QString digits = digitsWithRemainder(3);
    const QString valid = digits + checkCharacter(digits);
    QTest::newRow("17 characters")
        << valid.left(17) << "not 17 digits and a digit or X (17 characters)";
    QTest::newRow("19 characters")
        << valid + '1' << "not 17 digits and a digit or X (19 characters)";
    QTest::newRow("a lower-case x")
        << digitsWithRemainder(2) + 'x' << "not 17 digits and a digit or X (18 characters)";
    QTest::newRow("a letter among the digits")
        << QString(valid).replace(3, 1, 'A') << "not 17 digits and a digit or X (18 characters)";
    QTest::newRow("full-width digits") << QString::fromUtf8("９９０１０１１９９００３０７１２３４")
                                       << "not 17 digits and a digit or X (18 characters)";
    QTest::newRow("the 30th of February")
        << QString("990101199002301234") << "its digits 7 to 14 are no date of birth";
    QTest::newRow("month 13") << QString("990101199013011234")
                              << "its digits 7 to 14 are no date of birth";
    QTest::newRow("the 29th of February of a leap year")
        << QString("99010120000229001") + checkCharacter("99010120000229001") << QString();
}

void tst_Contract::idForm()
{
    QFETCH(QString, id);
    QFETCH(QString, problem);
    QCOMPARE(contract::idNumberProblem(id), problem);
}

void tst_Contract::encoding_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("validIn");

    const auto neither = [](const QString &locale) {
        return "valid neither in " + locale + ", the locale's encoding, nor in " +
               (locale == "UTF-8" ? "GB18030" : "UTF-8");
    };
    const QByteArray utf8 = "\xe6\xb5\x8b\xe8\xaf\x95";      // 测试
    const QByteArray gb18030 = "\xb2\xe2\xca\xd4";           // 测试
    const QByteArray fourBytes = "\xb2\xe2\x95\x32\x82\x36"; // 测𠀀
    QTest::newRow("UTF-8 under UTF-8") << QByteArray("UTF-8") << utf8 << ""
                                       << "";
    QTest::newRow("GB18030 under GB18030") << QByteArray("GB18030") << gb18030 << ""
                                           << "";
    QTest::newRow("a four-byte GB18030 character under GB18030")
        << QByteArray("GB18030") << fourBytes << ""
        << "";
    QTest::newRow("ASCII under either") << QByteArray("GB18030") << QByteArray("19900307") << ""
                                        << "";
    QTest::newRow("GB18030 under UTF-8")
        << QByteArray("UTF-8") << gb18030
        << "not valid UTF-8, the locale's encoding, but valid GB18030"
        << "GB18030";
    // Valid in both: the program shows other characters, which only the
    // characters themselves tell.
    QTest::newRow("UTF-8 under GB18030, where it is valid too")
        << QByteArray("GB18030") << utf8
        << "UTF-8 text: valid GB18030, the locale's encoding, as well, but as other characters"
        << "UTF-8";
    QTest::newRow("GB18030 under UTF-8, where it is valid too as a Latin letter")
        << QByteArray("UTF-8") << QByteArray("\xc4\xa1") // 摹; ġ as UTF-8
        << "GB18030 text: valid UTF-8, the locale's encoding, as well, but as other characters"
        << "GB18030";
    QTest::newRow("a euro sign under UTF-8, which is no GB18030 text")
        << QByteArray("UTF-8") << QByteArray("\xe2\x82\xac") << ""
        << "";
    QTest::newRow("UTF-8 punctuation alone under GB18030")
        << QByteArray("GB18030") << QByteArray("\xc2\xb7") << "" // ·
        << "";
    // Cut so that the bytes left are no GB18030 text either (an even number
    // of them would pair up as GB18030 characters).
    QTest::newRow("UTF-8 cut 1 of 3 bytes into its character, under UTF-8")
        << QByteArray("UTF-8") << utf8.left(1) << neither("UTF-8") << "";
    QTest::newRow("UTF-8 cut 2 of 3 bytes into its last character, under UTF-8")
        << QByteArray("UTF-8") << utf8.left(5) << neither("UTF-8") << "";
    QTest::newRow("GB18030 cut inside its last two-byte character, under GB18030")
        << QByteArray("GB18030") << gb18030.left(3) << neither("GB18030") << "";
    for (int cut = 1; cut < 4; ++cut) {
        QTest::addRow("GB18030 cut %d of 4 bytes into its last character, under GB18030", cut)
            << QByteArray("GB18030") << fourBytes.left(2 + cut) << neither("GB18030") << "";
    }
}

// A text is fine in the locale's encoding, readable in another one, or in
// none; a text cut inside a character is in none.
void tst_Contract::encoding()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    QFETCH(QString, validIn);

    QVERIFY(codec(locale));
    QString valid = "unset";
    QCOMPARE(contract::encodingProblem(codec(locale), bytes, &valid), problem);
    QCOMPARE(valid, validIn);
}

void tst_Contract::strayCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("stray");

    QTest::newRow("a name") << QString::fromUtf8("李示例") << QStringList();
    QTest::newRow("a minority name with its middle dot")
        << QString::fromUtf8("买买提·吐尔逊") << QStringList();
    QTest::newRow("an address with full-width digits and a dash")
        << QString::fromUtf8("示例省示例市测试路８８号—１") << QStringList();
    QTest::newRow("an ideograph of extension B") << QString::fromUtf8("𠀀") << QStringList();
    QTest::newRow("digits and X") << QString("99010119900307124X") << QStringList();
    QTest::newRow("a private-use character, twice")
        << QString::fromUtf8("李\uE000\uE000") << QStringList{"U+E000"};
    QTest::newRow("a control character and the replacement character")
        << QString::fromUtf8("李\x1b\uFFFD") << QStringList{"U+001B", "U+FFFD"};
    QTest::newRow("Latin and Cyrillic letters")
        << QString::fromUtf8("éЖ") << QStringList{"U+00E9", "U+0416"};
}

// The characters of Chinese names and addresses pass; the rest is named.
void tst_Contract::strayCharacters()
{
    QFETCH(QString, text);
    QFETCH(QStringList, stray);

    QCOMPARE(contract::strayCharacters(text), stray);
}

QTEST_GUILESS_MAIN(tst_Contract)
#include "tst_contract.moc"

/*
 * Checks four small services that keep their state for the whole process: the starting
 * environment, the interface language, the error texts and the agent. For the language test a
 * translation file is built in memory, written beside the test program and loaded through
 * Language::init(). The agent test watches the log through a message handler of its own. As the
 * state outlasts each test function, cleanup() removes the translation files and reloads the
 * configuration after every row.
 */
#include "olauncher/CreateProcessHelper.h"
#include "olauncher/Language.h"
#include "olauncher/OAgent.h"
#include "olauncher/OError.h"
#include "olauncher/OLauncher.h"

#include <QtTest>

#include <unistd.h>

namespace {

// Writes a translation file holding one translated text, in the binary form
// QTranslator reads.
QByteArray translationFile(const QByteArray &source, const QString &translation)
{
    // QTranslator looks a text up by this hash, so it must be computed exactly as Qt does: shift
    // by four bits, add the byte, fold the top four bits back in. "Hello" gives 0x4EC32F, too
    // small for any folding.
    quint32 hash = 0;
    for (const char c : source) {
        hash = (hash << 4) + uchar(c);
        const quint32 high = hash & 0xf0000000;
        if (high)
            hash ^= high >> 24;
        hash &= ~high;
    }
    // Zero is replaced by 1, as on the reading side.
    if (!hash)
        hash = 1;

    QByteArray message;
    QDataStream messageStream(&message, QIODevice::WriteOnly);
    // Lengths count bytes, not characters: "Hallo" is five UTF-16 units, so 10 is written.
    // QDataStream writes big-endian by default, which is the order the format uses.
    messageStream << quint8(0x03) << quint32(translation.size() * 2);
    for (const QChar ch : translation)
        messageStream << quint16(ch.unicode());
    messageStream << quint8(0x06) << quint32(source.size());
    // Written raw because the length is already out; the stream operator for a QByteArray would
    // add a second one.
    messageStream.writeRawData(source.constData(), source.size());
    messageStream << quint8(0x01);

    QByteArray file;
    QDataStream stream(&file, QIODevice::WriteOnly);
    const uchar magic[] = {0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95,
                           0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd};
    stream.writeRawData(reinterpret_cast<const char *>(magic), sizeof magic);
    // The 8 is the size of the two numbers after it: the hash and the offset of its message in the
    // next block, 0 because there is only one message.
    stream << quint8(0x42) << quint32(8) << hash << quint32(0);
    stream << quint8(0x69) << quint32(message.size());
    stream.writeRawData(message.constData(), message.size());
    return file;
}

QStringList infoMessages;
QtMessageHandler previousHandler = nullptr;

void collectInfo(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtInfoMsg)
        infoMessages << message;
    // Passed on so that messages still reach the test's log. previousHandler must be set before
    // the first message arrives.
    previousHandler(type, context, message);
}

} // namespace

// The small one-time services: starting environment, language, error
// texts and the agent.
class TestServices : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void startingEnvironmentIsKept();
    void startingEnvironmentIgnoresLaterChanges();
    void language_data();
    void language();
    void errorTexts_data();
    void errorTexts();
    void agentStartsOnce();

private:
    static QString translationsFolder();
};

QString TestServices::translationsFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
}

void TestServices::cleanup()
{
    // Otherwise the German file of one row would still be there for the next.
    QDir(translationsFolder()).removeRecursively();
    OLauncher::instance()->reloadConfiguration();
}

void TestServices::startingEnvironmentIsKept()
{
    // Each entry is split at the first "=" after its first character: "WITH_EQUALS" keeps the
    // value "a=b", and the name "=C:" keeps its leading sign.
    QByteArray entries[] = {"PATH=/usr/bin:/bin", "EMPTY=", "WITH_EQUALS=a=b", "=C:=C:\\games",
                            "NO_SEPARATOR"};
    char *block[] = {entries[0].data(), entries[1].data(), entries[2].data(),
                     entries[3].data(), entries[4].data(), nullptr};
    CreateProcessHelper::setStartingEnv(block);

    const QProcessEnvironment env = CreateProcessHelper::startingEnvironment();
    QCOMPARE(env.value(QStringLiteral("PATH")), QStringLiteral("/usr/bin:/bin"));
    QVERIFY(env.contains(QStringLiteral("EMPTY")));
    // The default "unset" tells an empty value from a missing variable.
    QCOMPARE(env.value(QStringLiteral("EMPTY"), QStringLiteral("unset")), QString());
    QCOMPARE(env.value(QStringLiteral("WITH_EQUALS")), QStringLiteral("a=b"));
    QCOMPARE(env.value(QStringLiteral("=C:")), QStringLiteral("C:\\games"));
    // Five entries went in; the one without a separator is dropped.
    QCOMPARE(env.keys().size(), 4);
}

void TestServices::startingEnvironmentIgnoresLaterChanges()
{
    CreateProcessHelper::setStartingEnv(environ);
    qputenv("ORVANE_SET_BY_HOST", "1");
    const QProcessEnvironment env = CreateProcessHelper::startingEnvironment();
    // Taken back before the checks, as a failing one would return and leave the variable set for
    // later tests.
    qunsetenv("ORVANE_SET_BY_HOST");

    QVERIFY(!env.contains(QStringLiteral("ORVANE_SET_BY_HOST")));
    QCOMPARE(env.value(QStringLiteral("HOME")), qEnvironmentVariable("HOME"));
}

void TestServices::language_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("fileLanguage");
    QTest::addColumn<QString>("expectedLanguage");
    QTest::addColumn<QString>("expectedText");

    QTest::newRow("configured, with translation")
        << QStringLiteral("de") << QStringLiteral("de") << QStringLiteral("de")
        << QStringLiteral("Hallo");
    // The file is found under "de", yet language() must still report the full "de_AT".
    QTest::newRow("regional variant uses the language's file")
        << QStringLiteral("de_AT") << QStringLiteral("de") << QStringLiteral("de_AT")
        << QStringLiteral("Hallo");
    QTest::newRow("configured, no translation") << QStringLiteral("fr") << QStringLiteral("de")
                                                << QStringLiteral("fr") << QStringLiteral("Hello");
    // No file is written in this row, so the text stays as in the source.
    QTest::newRow("system locale")
        << QString() << QString() << QLocale::system().name() << QStringLiteral("Hello");
}

void TestServices::language()
{
    QFETCH(QString, configured);
    QFETCH(QString, fileLanguage);
    QFETCH(QString, expectedLanguage);
    QFETCH(QString, expectedText);

    // The block also closes the file: QFile buffers its writes, and the content must be on disk
    // before init() reads it.
    if (!fileLanguage.isEmpty()) {
        QVERIFY(QDir().mkpath(translationsFolder()));
        QFile file(translationsFolder() + QStringLiteral("/orvane_%1.qm").arg(fileLanguage));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(translationFile("Hello", QStringLiteral("Hallo")));
    }
    OLauncher::instance()->setAppconfigValue(AppConfig::UiLanguage, configured);

    Language::instance()->init();
    QCOMPARE(Language::instance()->language(), expectedLanguage);
    QCOMPARE(QCoreApplication::translate("Test", "Hello"), expectedText);

    // A later choice replaces the earlier translation.
    OLauncher::instance()->setAppconfigValue(AppConfig::UiLanguage, QStringLiteral("xx"));
    // No file exists for "xx", so a translator left installed from the first init() would show up
    // as "Hallo" in the "de" rows.
    Language::instance()->init();
    QCOMPARE(QCoreApplication::translate("Test", "Hello"), QStringLiteral("Hello"));
}

void TestServices::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("known");

    QTest::newRow("start failed") << int(OError::StartFailed) << true;
    QTest::newRow("instance not responding") << int(OError::InstanceNotResponding) << true;
    QTest::newRow("component missing") << int(OError::ComponentMissing) << true;
    QTest::newRow("network unavailable") << int(OError::NetworkUnavailable) << true;
    QTest::newRow("disk full") << int(OError::DiskFull) << true;
    QTest::newRow("unknown") << 4242 << false;
}

void TestServices::errorTexts()
{
    QFETCH(int, code);
    QFETCH(bool, known);

    // Runs again for every row, so repeated calls must do no harm.
    OError::initErrorMsg();
    // An empty text stands for an unknown code, such as 4242.
    QCOMPARE(!OError::message(code).isEmpty(), known);
}

void TestServices::agentStartsOnce()
{
    infoMessages.clear();
    previousHandler = qInstallMessageHandler(collectInfo);
    OAgent::startAgent();
    OAgent::startAgent();
    // Restored before the checks, since a failing one returns at once.
    qInstallMessageHandler(previousHandler);

    QVERIFY(OAgent::isStarted());
    // Two calls but one message: the second startAgent() must not start anything again.
    QCOMPARE(infoMessages.filter(QStringLiteral("[AGENT] started")).size(), 1);
}

QTEST_GUILESS_MAIN(TestServices)
#include "tst_services.moc"

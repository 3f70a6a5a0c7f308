#include "CrashNote.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// The record a crash handler writes into the safe-start note, in place: the
// note must stay one JSON object whatever was in the file before.
class CrashNoteTest : public QObject
{
    Q_OBJECT

private slots:
    void recordInPlace_data();
    void recordInPlace();
    void forgottenRecordLeavesTheNote();
    void aRecordIsNeverWrittenOver();

private:
    // The file as safe start leaves it: `earlier` written first, then
    // `text` over it, blank-padded to the longer of the two.
    QString writeNote(const QByteArray &earlier, const QByteArray &text, int *fd, int *length);
    QJsonObject readNote(const QString &path);

    QTemporaryDir m_dir;
    int m_count = 0;
};

QString CrashNoteTest::writeNote(const QByteArray &earlier, const QByteArray &text, int *fd,
                                 int *length)
{
    const QString path = m_dir.filePath(QStringLiteral("note-%1.json").arg(++m_count));
    QByteArray padded = text;
    *length = qMax(earlier.size(), text.size());
    padded.append(QByteArray(*length - text.size(), ' '));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(earlier) != earlier.size())
        return QString();
    file.close();
    *fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (*fd < 0 || pwrite(*fd, padded.constData(), size_t(padded.size()), 0) != padded.size())
        return QString();
    CrashNote::setNote(*fd, text.size() - 1, *length);
    return path;
}

QJsonObject CrashNoteTest::readNote(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << error.errorString();
    return document.object();
}

void CrashNoteTest::recordInPlace_data()
{
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QByteArray>("cause");
    QTest::addColumn<QString>("crash");

    const QByteArray note = "{\"instance\":\"a\",\"call\":\"init\"}";
    QTest::newRow("the record reaches past the note")
        << QByteArray() << QByteArray("SIGSEGV (invalid memory access)")
        << QStringLiteral("SIGSEGV (invalid memory access)");
    QTest::newRow("an earlier, longer note is blanked")
        << note + QByteArray(300, 'x') << QByteArray("SIGBUS")
        << QStringLiteral("SIGBUS");
    QTest::newRow("quotes and control characters are escaped")
        << QByteArray() << QByteArray("a \"b\"\n\\c")
        << QStringLiteral("a \"b\"\n\\c");
}

void CrashNoteTest::recordInPlace()
{
    QFETCH(QByteArray, earlier);
    QFETCH(QByteArray, cause);
    QFETCH(QString, crash);

    int fd = -1;
    int length = 0;
    const QString path =
        writeNote(earlier, "{\"instance\":\"a\",\"call\":\"init\"}", &fd, &length);
    QVERIFY(!path.isEmpty());
    const QByteArray blame = ",\"crashLibrary\":\"/x/libp.so\",\"crashStamp\":{\"size\":1}";
    CrashNote::writeRecord(cause.constData(), blame.constData());
    const QJsonObject note = readNote(path);
    CrashNote::setNote(-1, 0, 0);
    ::close(fd);

    QCOMPARE(note.value(QStringLiteral("instance")).toString(), QStringLiteral("a"));
    QCOMPARE(note.value(QStringLiteral("crash")).toString(), crash);
    QCOMPARE(note.value(QStringLiteral("crashLibrary")).toString(), QStringLiteral("/x/libp.so"));
}

// A record for a fault the process lived through: the next note blanks it.
void CrashNoteTest::forgottenRecordLeavesTheNote()
{
    int fd = -1;
    int length = 0;
    const QByteArray text = "{\"instance\":\"a\"}";
    const QString path = writeNote(QByteArray(), text, &fd, &length);
    QVERIFY(!path.isEmpty());
    QVERIFY(CrashNote::takeRecording());
    CrashNote::writeRecord(QByteArray(500, 'c').constData(), CrashNote::noBlame);
    QVERIFY(readNote(path).contains(QStringLiteral("crash")));

    // Safe start writes its next note, then hands it over.
    CrashNote::setNote(-1, 0, 0);
    QCOMPARE(pwrite(fd, text.constData(), size_t(text.size()), 0), ssize_t(text.size()));
    CrashNote::setNote(fd, text.size() - 1, length);
    CrashNote::forgetRecord();
    const QJsonObject note = readNote(path);
    QCOMPARE(note, QJsonObject({{QStringLiteral("instance"), QStringLiteral("a")}}));
    QVERIFY(CrashNote::takeRecording());

    CrashNote::writeTermination(15);
    QCOMPARE(readNote(path).value(QStringLiteral("terminated")).toInt(), 15);
    CrashNote::setNote(-1, 0, 0);
    ::close(fd);
}

// A crash on one thread while the main thread goes on rewriting the note
// (an outside signal, a plugin's thread): the record is whole, and no
// later note covers it while the process ends.
void CrashNoteTest::aRecordIsNeverWrittenOver()
{
    // What the earlier cases recorded is over.
    CrashNote::forgetRecord();
    int fd = -1;
    int length = 0;
    const QByteArray text = "{\"instance\":\"a\",\"call\":\"init\"}";
    const QString path = writeNote(QByteArray(), text, &fd, &length);
    QVERIFY(!path.isEmpty());
    std::atomic<bool> stop{false};
    std::atomic<int> tries{0};
    std::thread writer([&] {
        while (!stop) {
            if (CrashNote::beginNoteWrite()) {
                if (pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size())
                    return;
                CrashNote::setNote(fd, text.size() - 1, length);
            }
            ++tries;
        }
    });
    while (tries < 1000)
        std::this_thread::yield();
    QVERIFY(CrashNote::takeRecording());
    CrashNote::writeRecord(QByteArray(300, 'c').constData(), CrashNote::noBlame);
    const int recordedAt = tries;
    while (tries < recordedAt + 1000)
        std::this_thread::yield();
    stop = true;
    writer.join();

    const QJsonObject note = readNote(path);
    QCOMPARE(note.value(QStringLiteral("crash")).toString(), QString(300, QLatin1Char('c')));
    QVERIFY(!CrashNote::beginNoteWrite());
    CrashNote::forgetRecord();
    QVERIFY(CrashNote::beginNoteWrite());
    CrashNote::setNote(-1, 0, 0);
    ::close(fd);
}

QTEST_GUILESS_MAIN(CrashNoteTest)
#include "tst_crash_note.moc"

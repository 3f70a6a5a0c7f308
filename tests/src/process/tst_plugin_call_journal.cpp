// The process's journal of plugin calls on its own, as the host's callers
// reach it: a plugin's library is pushed to it when the plugin registers,
// and a call made by the plugin's identifier alone is noted under that
// library, for the next start and for the crash handlers alike.

#include "CrashNote.h"
#include "PluginCallJournal.h"
#include "PluginCallScope.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString instanceName = QStringLiteral("orvane-test");

} // namespace

// Works on the one journal the whole process shares, so the order of slots matters: the note file
// is opened before the first row, serves all rows, and is closed after the last.
class PluginCallJournalTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void callByIdentifierIsNotedUnderThePushedLibrary_data();
    void callByIdentifierIsNotedUnderThePushedLibrary();

private:
    // Reads the file afresh at each call, so a caller sees what is on disk at that moment.
    QJsonObject readNote() const;

    QTemporaryDir m_dir;
    QString m_notePath;
};

void PluginCallJournalTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_notePath = m_dir.filePath(QStringLiteral("plugin-call.%1.json").arg(instanceName));
    QVERIFY(PluginCallJournal::ofProcess().open(m_notePath, instanceName, QJsonObject()));
}

void PluginCallJournalTest::cleanupTestCase()
{
    PluginCallJournal::ofProcess().close();
    // The folder is still there at this point, so the missing file shows that close() itself took
    // the note away.
    QVERIFY(!QFile::exists(m_notePath));
}

QJsonObject PluginCallJournalTest::readNote() const
{
    QFile file(m_notePath);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

void PluginCallJournalTest::callByIdentifierIsNotedUnderThePushedLibrary_data()
{
    QTest::addColumn<QString>("pushedId"); // registered with a library
    QTest::addColumn<QString>("calledId");
    QTest::addColumn<bool>("noted");

    // The rows share one journal, so an identifier pushed by one row may still be known in the
    // next. Identifiers ending in 2 and 4 are pushed by no row, which keeps their `false`
    // independent of the order.
    QTest::newRow("the plugin pushed")
        << "{8d1b0f52-0000-4000-8000-000000000001}"
        << "{8d1b0f52-0000-4000-8000-000000000001}" << true;
    // An empty pushedId skips the push altogether.
    QTest::newRow("a plugin never pushed")
        << "" << "{8d1b0f52-0000-4000-8000-000000000002}" << false;
    QTest::newRow("another plugin than the one pushed")
        << "{8d1b0f52-0000-4000-8000-000000000003}"
        << "{8d1b0f52-0000-4000-8000-000000000004}" << false;
}

void PluginCallJournalTest::callByIdentifierIsNotedUnderThePushedLibrary()
{
    QFETCH(QString, pushedId);
    QFETCH(QString, calledId);
    QFETCH(bool, noted);

    // A plain file of 1024 bytes is enough here; the note's "size" is compared with that count. It
    // is closed before the push so that its bytes are no longer in QFile's buffer.
    const QString library = m_dir.filePath(QStringLiteral("libpushed.so"));
    QFile file(library);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(1024, 'p')), qint64(1024));
    file.close();
    if (!pushedId.isEmpty())
        PluginCallJournal::ofProcess().setLibraryOf(pushedId, library);

    {
        // The scope object marks the call as running until the inner block ends, so the note is
        // read while it lives, and once more after it is gone.
        const PluginCallScope call(calledId, PluginCall::HandleCommandLine);
        const QJsonObject note = readNote();
        QCOMPARE(note.value("instance").toString(), instanceName);
        QCOMPARE(note.value("pid").toVariant().toLongLong(),
                 QCoreApplication::applicationPid());
        // A call of an unknown plugin still leaves a readable note with instance and pid; what is
        // missing is the library, and with it the text for the crash handlers.
        QCOMPARE(note.contains("library"), noted);
        const char *crashCallText = CrashNote::callText();
        QCOMPARE(crashCallText != nullptr, noted);
        if (noted) {
            QCOMPARE(note.value("library").toString(), library);
            QCOMPARE(note.value("id").toString(), calledId);
            QCOMPARE(note.value("call").toString(), QStringLiteral("handleCommandLine"));
            QCOMPARE(note.value("size").toInt(), 1024);
            QCOMPARE(QString::fromUtf8(crashCallText),
                     QStringLiteral("the handleCommandLine call of \"%1\" (plugin %2)")
                         .arg(library, calledId));
        }
    }
    const QJsonObject after = readNote();
    // readNote() gives an empty object for an unreadable file, which would satisfy both absence
    // checks below. The instance name proves that a note was really read.
    QCOMPARE(after.value("instance").toString(), instanceName);
    QVERIFY(!after.contains("library"));
    QVERIFY(!after.contains("call"));
    QVERIFY(!CrashNote::callText());
}

QTEST_GUILESS_MAIN(PluginCallJournalTest)
#include "tst_plugin_call_journal.moc"

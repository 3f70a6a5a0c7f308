// The registry store as QSettings sees it, on both sides of launches of the
// real launcher: a store written or edited by others keeps every key the
// launcher does not own, the reserved group name is refused, xdata is read as
// QSettings reads it, and a QSettings writer racing launches loses nothing.

#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"

#include <QDate>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QtTest>

#include <cstdio>

namespace {

// Runs the real launcher in sandboxes and compares its registry store before and after, read
// through QSettings and once as raw bytes. initTestCase makes one launch over a store full of
// other programs' keys and keeps both readings in m_before and m_after. The tests on foreign keys,
// own values and raw lines judge that launch, so they depend on it having run. The remaining tests
// each build a sandbox of their own. The executable also serves as the competing writer: given
// this argument, main runs runSettingsTool instead of the tests.
const char toolArgument[] = "--settings-tool";
const QString Identifier = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");

// Matches by prefix and case, so "Launcher/Version" is owned while "Launch0/ExecutablePath" is
// not. It fits only stores written under the default group name, which is the case for m_before
// and m_after.
bool isOwned(const QString &key)
{
    return key.startsWith(QLatin1String("Launcher/")) ||
           key.startsWith(QLatin1String("Installation/"));
}

// Keys of every kind QSettings writes, none of them the launcher's.
QList<QPair<QString, QVariant>> foreignValues()
{
    // Every byte value once, so the stored array holds NUL, line ends, quotes, backslashes and
    // bytes above 0x7f.
    QByteArray binary;
    for (int n = 0; n < 256; ++n)
        binary += char(n);
    return {
        {QStringLiteral("General/x"), QStringLiteral("in a group named General")},
        {QStringLiteral("general/y"), QStringLiteral("in a group named general")},
        {QStringLiteral("topLevel"), QStringLiteral("outside any group")},
        {QStringLiteral("Keys/back\\slash"), QStringLiteral("a key holding a backslash")},
        {QStringLiteral("Keys/#hash"), 1},
        {QStringLiteral("Keys/with spaces"), QStringLiteral("  outer blanks  ")},
        {QStringLiteral("Keys/equals=sign"), QStringLiteral("a=b")},
        {QStringLiteral("Keys/semi;colon"), QStringLiteral("a; not a comment")},
        {QStringLiteral("Keys/quotes\""), QStringLiteral("say \"hi\"")},
        {QStringLiteral("Keys/comma,key"), QStringLiteral("Orvane, Inc.")},
        {QStringLiteral("Keys/caf\u00e9"), QStringLiteral("caf\u00e9 \u03b2eta \u4e2d1")},
        {QStringLiteral("Keys/percent%20"), QStringLiteral("100%")},
        {QStringLiteral("Keys/multi-line"), QStringLiteral("first\nsecond\r\n\tthird")},
        {QStringLiteral("Keys/long"), QString(20000, QLatin1Char('l'))},
        {QStringLiteral("Keys/empty"), QString()},
        {QStringLiteral("Keys/at"), QStringLiteral("@home")},
        {QStringLiteral("Deep/sub/group/key"), QStringLiteral("three levels")},
        {QStringLiteral("Types/bytes"), binary},
        {QStringLiteral("Types/variant date"), QDate(2026, 12, 17)},
        {QStringLiteral("Types/point"), QPoint(3, -4)},
        {QStringLiteral("Types/rect"), QRect(1, 2, 3, 4)},
        {QStringLiteral("Types/list"),
         QStringList{QStringLiteral("a"), QStringLiteral("b, c"), QString()}},
        {QStringLiteral("Types/mixed list"), QVariantList{1, QStringLiteral("two"), 3.5}},
        {QStringLiteral("Types/int"), 42},
        {QStringLiteral("Types/negative"), -7},
        {QStringLiteral("Types/double"), 2.718281828},
        {QStringLiteral("Types/bool"), true},
        {QStringLiteral("Types/invalid"), QVariant()},
    };
}

// Lines in UTF-8, as Qt 6 and most other programs write them or a person
// types them, with characters beyond U+FFFF, in values, keys and section
// names; and one in Latin-1 by hand.
// Each must come back byte for byte whenever the launcher rewrites the store.
const QList<QByteArray> othersLines{
    "Owner=J\xc3\xb6rg M\xc3\xbcller \xe2\x80\x94 \xe6\x9d\xb1\xe4\xba\xac",
    "hand=Stra\xc3\x9f" "e caf\xc3\xa9",
    "game=\xf0\x9f\x8e\xae \xf0\xa0\x80\x8b",
    "latin=caf\xe9",
    "price=\xe2\x82\xac" "12 f\xc3\xbc" "r 1a",
    // A section and a key typed in UTF-8.
    "[Caf\xc3\xa9]",
    "Gr\xc3\xbc\xc3\x9f" "e=hallo",
};
// Built from othersLines, and handEdited is built from this in turn. Globals of one source file
// are initialised in the order they are defined, so these three must keep their order. The
// "[Café]" line inside the list opens a new section, which leaves only the lines before it in
// Others.
const QByteArray othersText = "[Others]\n" + othersLines.join('\n') + '\n';

// Lines a person or another program wrote into the store, which QSettings
// reads: a Latin-1 byte at a line's end and inside it, a key starting with
// "#", a quoted value spanning two lines, a comment, a value list by hand.
const QByteArray handEdited = "\n[Hand]\n"
                              "latin=caf\xe9\n"
                              "latinInside=caf\xe9 au lait\n"
                              "#hash=1\n"
                              "; a comment\n"
                              "multi=\"first line\nsecond line\"\n"
                              "list=a, b ,c\n"
                              "after=still here\n"
                              + othersText;

// Opens a new QSettings for each reading and returns full keys such as "Deep/sub/group/key". The
// map sorts them, so two readings can be compared whatever order the file holds its keys in.
QMap<QString, QVariant> readAll(const QString &path)
{
    QSettings store(path, QSettings::IniFormat);
    QMap<QString, QVariant> values;
    for (const QString &key : store.allKeys())
        values.insert(key, store.value(key));
    return values;
}

// Writes past QSettings, so the bytes land as given after whatever the store holds. A failed write
// returns -1 and a short one a smaller number; both give false.
bool appendTo(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(text) == text.size();
}

// Latin-1 turns each byte into one character, so no content can fail to decode, and that is enough
// to search for ASCII section names. A file that cannot be opened gives an empty string.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// Child mode: a tool of the launcher team writing the store with QSettings,
// one key per sync, until the stop file appears; prints how many it wrote.
int runSettingsTool(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Argument 0 is the program and 1 the tool switch, so the two paths are 2 and 3; main has
    // already made sure that they exist.
    const QString storePath = app.arguments().value(2);
    const QString stopPath = app.arguments().value(3);
    int written = 0;
    while (!QFile::exists(stopPath)) {
        // A new object for each key makes every round a complete read, change and write of the
        // store, which gives a launch many chances to come in between.
        QSettings store(storePath, QSettings::IniFormat);
        store.setValue(QStringLiteral("Tool/key%1").arg(written), written);
        store.sync();
        if (store.status() != QSettings::NoError)
            return 1;
        // Counted only after a sync without error, so the number printed covers exactly the keys 0
        // to written - 1: a printed 3 stands for key0, key1 and key2.
        ++written;
    }
    std::printf("%d\n", written);
    return 0;
}

} // namespace

// Qt Test calls initTestCase before any other slot and runs none of them if it fails, so the tests
// may use the members without checking them.
class StoreQSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void foreignKeysSurviveALaunch_data();
    void foreignKeysSurviveALaunch();
    void launchWroteItsOwnValues();
    void reservedGroupIsRefused();
    void xdataReadAsQSettingsReadsIt_data();
    void xdataReadAsQSettingsReadsIt();
    void settingsToolAndLaunchesLoseNothing();
    void othersTextComesBackByteForByte();

private:
    std::unique_ptr<LauncherSandbox> m_sandbox; // the one launch over the foreign store
    // The store as read after the text was appended by hand and before the launch.
    QMap<QString, QVariant> m_before;
    // The same store read once the launch has ended.
    QMap<QString, QVariant> m_after;
};

void StoreQSettingsTest::initTestCase()
{
    m_sandbox = std::make_unique<LauncherSandbox>();
    QVERIFY2(m_sandbox->isValid(), qPrintable(m_sandbox->errorText()));
    m_sandbox->addProbe(ProbeFixture::exitingProbe(PluginIds::mainWindow));
    const QString path = m_sandbox->registryFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    {
        // The inner scope destroys this object before the raw append below, so it has no pending
        // change left to write over the appended text.
        QSettings store(path, QSettings::IniFormat);
        for (const auto &entry : foreignValues())
            store.setValue(entry.first, entry.second);
        // The launcher's own values, all but the copy, which it must write.
        store.setValue(QStringLiteral("Installation/InstallationId"), Identifier);
        store.setValue(QStringLiteral("Launcher/InstallationName"), QStringLiteral("Orvane"));
        store.setValue(QStringLiteral("Launcher/Version"), QStringLiteral("10.41"));
        store.sync();
        // The sync comes first so that a write error shows up here and not unseen in the
        // destructor.
        QCOMPARE(store.status(), QSettings::NoError);
    }
    QVERIFY(appendTo(path, handEdited));
    // The reference is what QSettings reads back, not the list that was written: the INI format
    // returns plain numbers and booleans as strings, 42 as "42". It also takes in the sections
    // appended by hand.
    m_before = readAll(path);

    const LauncherRun run = m_sandbox->run();
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(m_sandbox->describe(run)));
    m_after = readAll(path);
}

void StoreQSettingsTest::foreignKeysSurviveALaunch_data()
{
    // Runs after initTestCase, so m_before is filled by now. Each foreign key gets its own row,
    // and a lost one is reported by name without hiding the others.
    QTest::addColumn<QString>("key");
    for (auto it = m_before.cbegin(); it != m_before.cend(); ++it) {
        if (!isOwned(it.key()))
            QTest::newRow(qPrintable(it.key())) << it.key();
    }
}

void StoreQSettingsTest::foreignKeysSurviveALaunch()
{
    QFETCH(QString, key);
    // Presence is checked on its own because value() gives an invalid QVariant for a missing key,
    // which would equal the one stored under Types/invalid.
    QVERIFY2(m_after.contains(key), "the key is gone");
    const QVariant before = m_before.value(key);
    const QVariant after = m_after.value(key);
    // Comparing QVariants can convert between number types, so equal values alone would not show
    // that the type had changed.
    QCOMPARE(after.userType(), before.userType());
    QCOMPARE(after, before);
}

void StoreQSettingsTest::launchWroteItsOwnValues()
{
    // No key appeared from nowhere, and the launcher's own ones are whole.
    QStringList foreignAfter;
    // The rows of foreignKeysSurviveALaunch start from the old keys and cannot notice a new one.
    // Both lists here come from sorted maps, so they can be compared directly.
    for (const QString &key : m_after.keys()) {
        if (!isOwned(key))
            foreignAfter.append(key);
    }
    QStringList foreignBefore;
    for (const QString &key : m_before.keys()) {
        if (!isOwned(key))
            foreignBefore.append(key);
    }
    QCOMPARE(foreignAfter, foreignBefore);
    // These two look at the reading before the launch: they prove that QSettings took in the
    // hand-written lines, so that their survival means something. "#hash" is a key and not a
    // comment.
    QCOMPARE(m_before.value(QStringLiteral("Hand/latin")).toString(), QStringLiteral("caf\u00e9"));
    QCOMPARE(m_before.value(QStringLiteral("Hand/#hash")).toString(), QStringLiteral("1"));
    QCOMPARE(m_after.value(QStringLiteral("Installation/InstallationId")).toString(), Identifier);
    // The copy was left out of the prepared store, so this value comes from the launch. Its
    // equality with Identifier shows that the launcher kept the identifier it found instead of
    // making a new one.
    QCOMPARE(m_after.value(QStringLiteral("Launcher/InstallationIdCopy")).toString(), Identifier);
    QCOMPARE(m_after.value(QStringLiteral("Launcher/Version")).toString(), QStringLiteral("10.41"));
    QVERIFY(!m_after.value(QStringLiteral("Launcher/ExecutablePath")).toString().isEmpty());
}

void StoreQSettingsTest::reservedGroupIsRefused()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    sandbox.addProbe(ProbeFixture::exitingProbe(PluginIds::mainWindow));
    QVERIFY(sandbox.writeConfig({{QStringLiteral("LauncherGroup"), QStringLiteral("General")}}));
    // Repeated so that a launch which failed to find what the one before it wrote, and added its
    // section again, would show in the count below.
    for (int launch = 0; launch < 3; ++launch) {
        const LauncherRun run = sandbox.run();
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    }

    const QList<LogLine> log = sandbox.logLines();
    QVERIFY2(std::any_of(log.cbegin(), log.cend(),
                         [](const LogLine &line) {
                             return line.level == QLatin1String("warning") &&
                                    line.message.startsWith(QLatin1String("[CONFIG]")) &&
                                    line.message.contains(QLatin1String("LauncherGroup"));
                         }),
             "no [CONFIG] warning about LauncherGroup");
    const QString text = readText(sandbox.registryFilePath());
    QCOMPARE(text.count(QStringLiteral("[Launcher]")), 1);
    // Searched without the opening bracket because QSettings writes a group named General as
    // "[%General]" and keeps "[General]" for keys outside any group. This catches both.
    QVERIFY2(!text.contains(QStringLiteral("General]")), qPrintable(text));
    QCOMPARE(sandbox.registryValue(QStringLiteral("Launcher/InstallationIdCopy")),
             sandbox.registryValue(QStringLiteral("Installation/InstallationId")));
}

void StoreQSettingsTest::xdataReadAsQSettingsReadsIt_data()
{
    QTest::addColumn<QByteArray>("xdata"); // empty: written by QSettings
    QTest::addColumn<QString>("name");

    // Holds a comma, quotes, a backslash and a character beyond ASCII, so that QSettings has to
    // quote and escape it when it writes the file.
    const QString mixed = QStringLiteral("Orvan\u00e9, \"Q\" \\ x");
    QTest::newRow("written by QSettings") << QByteArray() << mixed;
    QTest::newRow("QSettings' escapes by hand")
        << QByteArray("[Info]\nname=Orvan\\xe9 \\\"Q\\\" \\\\ x\n")
        << QStringLiteral("Orvan\u00e9 \"Q\" \\ x");
    QTest::newRow("comma and blank by hand")
        << QByteArray("[Info]\nname=Orvane, Inc.\n") << QStringLiteral("Orvane, Inc.");
    // QSettings takes bare commas for a list. The name expected here is the text as typed, commas
    // and inner blanks included.
    QTest::newRow("bare commas") << QByteArray("[Info]\nname=a,b ,  c\n")
                                 << QStringLiteral("a,b ,  c");
    // Three rules at once: the escape becomes one character, the quotes go while the comma inside
    // them stays, and everything from the semicolon on is dropped with the blank before it.
    QTest::newRow("comma with escapes and a comment")
        << QByteArray("[Info]\nname=Caf\\xe9, \"Q, R\" ; the shop\n")
        << QStringLiteral("Caf\u00e9, Q, R");
    QTest::newRow("quoted comma") << QByteArray("[Info]\nname=\"Orvane, Inc.\"\n")
                                  << QStringLiteral("Orvane, Inc.");
}

void StoreQSettingsTest::xdataReadAsQSettingsReadsIt()
{
    QFETCH(QByteArray, xdata);
    QFETCH(QString, name);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    sandbox.addProbe(ProbeFixture::exitingProbe(PluginIds::mainWindow));
    const QString xdataPath = sandbox.binDirectory() + QStringLiteral("/xdata");
    if (xdata.isEmpty()) {
        // Written when the object goes at the end of this block, which is before the launch reads
        // it.
        QSettings file(xdataPath, QSettings::IniFormat);
        file.setValue(QStringLiteral("Info/name"), name);
        file.setValue(QStringLiteral("Info/version"), QStringLiteral("1.0"));
    } else {
        QFile file(xdataPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(xdata) == xdata.size());
    }
    const LauncherRun run = sandbox.run();
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    QCOMPARE(sandbox.registryValue(QStringLiteral("Launcher/InstallationName")).toString(), name);
}

void StoreQSettingsTest::settingsToolAndLaunchesLoseNothing()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    sandbox.addProbe(ProbeFixture::exitingProbe(PluginIds::mainWindow));
    const QString path = sandbox.registryFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    const QString stopPath = sandbox.root() + QStringLiteral("/stop-tool");

    QProcess tool;
    // Only the tool's errors are passed through to the test's own output; its standard output
    // stays captured, because the count is read from there.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QCoreApplication::applicationFilePath(),
               {QString::fromLatin1(toolArgument), path, stopPath});
    QVERIFY(tool.waitForStarted());
    // The first key in the store proves that the tool is in its loop, so the launches below really
    // overlap with its writing.
    QVERIFY(LauncherSandbox::waitFor(
        [&] { return sandbox.registryValue(QStringLiteral("Tool/key0")).isValid(); }));

    // Each launch uses another group, so each one writes while the tool does.
    constexpr int launches = 4;
    for (int n = 0; n < launches; ++n) {
        QVERIFY(sandbox.writeConfig(
            {{QStringLiteral("LauncherGroup"), QStringLiteral("Launch%1").arg(n)}}));
        const LauncherRun run = sandbox.run();
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    }
    QFile stop(stopPath);
    // The file's existence is the signal, so it stays empty. The tool looks for it between two
    // keys, finishes the one in hand and then prints its count.
    QVERIFY(stop.open(QIODevice::WriteOnly));
    stop.close();
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    // Text that is not a number becomes 0, which the next check refuses; without it the loop over
    // the keys could pass without looking at one.
    const int written = tool.readAllStandardOutput().trimmed().toInt();
    QVERIFY(written > 0);
    qInfo() << "the tool wrote" << written << "keys during" << launches << "launches";

    const QMap<QString, QVariant> store = readAll(path);
    for (int n = 0; n < written; ++n) {
        const QString key = QStringLiteral("Tool/key%1").arg(n);
        // A missing key also converts to 0, which is the right value for key0, so contains() is
        // needed beside the comparison.
        QVERIFY2(store.value(key).toInt() == n && store.contains(key), qPrintable(key));
    }
    const QString identifier =
        store.value(QStringLiteral("Installation/InstallationId")).toString();
    QVERIFY(!identifier.isEmpty());
    for (int n = 0; n < launches; ++n) {
        const QString group = QStringLiteral("Launch%1/").arg(n);
        // All launches must share one identifier. Had a launch missed the stored one and made
        // another, the copy in some group would differ from it.
        QCOMPARE(store.value(group + QStringLiteral("InstallationIdCopy")).toString(), identifier);
        QVERIFY2(store.contains(group + QStringLiteral("ExecutablePath")), qPrintable(group));
    }
}

void StoreQSettingsTest::othersTextComesBackByteForByte()
{
    // The launch wrote the copy of the identifier: the store was rewritten.
    QVERIFY(m_after.contains(QStringLiteral("Launcher/InstallationIdCopy")));
    // Read as raw bytes, since QSettings would decode an escaped form to the same text and hide
    // that the line had been rewritten.
    QFile store(m_sandbox->registryFilePath());
    QVERIFY(store.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = store.readAll().split('\n');
    // Whole lines are compared, so an added quote, escape or carriage return fails. Their order in
    // the file is not checked.
    for (const QByteArray &line : othersLines)
        QVERIFY2(lines.contains(line), line.constData());
}

int main(int argc, char **argv)
{
    // Decided before any application object exists, because runSettingsTool creates its own and a
    // process may have only one. Four arguments are the program, the switch and the two paths.
    if (argc >= 4 && qstrcmp(argv[1], toolArgument) == 0)
        return runSettingsTool(argc, argv);
    QCoreApplication app(argc, argv);
    StoreQSettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store_qsettings.moc"

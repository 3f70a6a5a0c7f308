/*
 * Pins the shared name tables and constants to fixed values, so that a changed number, name or
 * format shows up as a failed row. The data function evaluates every expression and stores it
 * beside the expected value; the test function then compares one pair per row. A new check
 * therefore needs only a new row.
 */
#include "SharedDefinitions.h"

#include <QtTest>

namespace {
// Turns numbers into one text, in the order given, that a QVariant can hold and a failed row can
// print: 0 and 2 become "0,2".
QString numbers(const QList<int> &list)
{
    QStringList texts;
    for (int number : list)
        texts << QString::number(number);
    return texts.join(QLatin1Char(','));
}
} // namespace

// The name tables are built from pair lists whose order differs from the
// numbers in places; lookups must still go by number.
class TestSharedDefinitions : public QObject
{
    Q_OBJECT

private slots:
    void constants_data();
    void constants();
};

void TestSharedDefinitions::constants_data()
{
    // QVariant columns let numbers, booleans and texts share one table. Both sides of a row should
    // hold the same type.
    QTest::addColumn<QVariant>("actual");
    QTest::addColumn<QVariant>("expected");

    auto row = [](const char *name, const QVariant &actual, const QVariant &expected) {
        QTest::newRow(name) << actual << expected;
    };

    // With the next two rows this rules out gaps: 96 distinct keys from 0 to 95 must be all the
    // numbers between. A number listed twice would leave fewer entries.
    row("stats: 96 entries", statsEventNames.size(), 96);
    row("stats: first is 0", statsEventNames.firstKey(), 0);
    row("stats: last is 95", statsEventNames.lastKey(), 95);
    row("stats: 58", statsEventNames.value(58), QStringLiteral("Engine_Installed_StartedToGGP"));
    row("stats: 59", statsEventNames.value(59), QStringLiteral("Engine_Installed_Started"));
    row("stats: 60", statsEventNames.value(60), QStringLiteral("Engine_Installed_StartedMIM"));
    // Looks up by the enumerator instead of the number, tying the enum to the table's entry 60.
    row("stats: enum 60", statsEventNames.value(Stats_Engine_Installed_StartedMIM),
        QStringLiteral("Engine_Installed_StartedMIM"));

    row("components: 19 entries", launcherComponentNames.size(), 19);
    row("components: last is 18", launcherComponentNames.lastKey(), 18);
    row("components: 10", launcherComponentNames.value(10), QStringLiteral("Launcher_SideBar"));
    row("components: 11", launcherComponentNames.value(11),
        QStringLiteral("Launcher_EngineInstall"));
    row("components: 12", launcherComponentNames.value(12),
        QStringLiteral("Launcher_CloudModeReinstallPopup"));

    row("install source: 0 present", installSourceNames.contains(0), true);
    // The "?" default tells an entry with an empty name from a missing one: a missing 0 would give
    // "?".
    row("install source: 0 empty", installSourceNames.value(0, QStringLiteral("?")), QString());
    row("game kind: 0 present", gameKindNames.contains(0), true);
    row("game kind: 0 empty", gameKindNames.value(0, QStringLiteral("?")), QString());
    row("play target: 0 present", playTargetNames.contains(0), true);
    row("play target: 0 empty", playTargetNames.value(0, QStringLiteral("?")), QString());
    row("components: 0 present", launcherComponentNames.contains(0), true);
    row("components: 0 empty", launcherComponentNames.value(0, QStringLiteral("?")), QString());

    // A map lists its values by ascending key, so with the keys row below Hybrid is 0 and Cloud is
    // 1.
    row("modes: in number order", QStringList(launcherModeNames.values()),
        QStringList({QStringLiteral("Hybrid"), QStringLiteral("Cloud")}));
    row("modes: keys", numbers(launcherModeNames.keys()), QStringLiteral("0,1"));

    row("user agent: length", webUserAgent.size(), 182);
    // The run of blanks is part of the constant; tidying it to a single one breaks this row and
    // the length above.
    row("user agent: 37 spaces",
        webUserAgent.contains(QStringLiteral("Gecko)") + QString(37, QLatin1Char(' ')) +
                              QStringLiteral("Chrome/")),
        true);

    row("events: start", launcherEventNames.value(Launcher_Start_Success),
        QStringLiteral("Launcher_Start_Success"));
    row("events: closed", launcherEventNames.value(Launcher_Closed),
        QStringLiteral("Launcher_Closed"));
    // The name lookups above would still pass if enum and table were renumbered together; this row
    // holds the numbers themselves, 0 and 2.
    row("events: numbers", numbers({Launcher_Start_Success, Launcher_Closed}),
        QStringLiteral("0,2"));

    row("help: 16 keys", helpTopicKeys.size(), 16);
    row("help: 15", QString::fromLatin1(helpTopicKeys.value(15)),
        QStringLiteral("vpn_hyperv_help"));

    // From here on only the form is checked, so a failed row does not print the constant, just
    // true or false.
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    row("hex constant: form", hex.match(hexConstant).hasMatch(), true);
    const QRegularExpression symbols(QStringLiteral("^[[:punct:]]{4} [[:punct:]]{4}$"));
    row("symbol constant: form", symbols.match(symbolConstant).hasMatch(), true);
    // Eight upper-case hex digits starting with FF: "#FF0A1B2C" fits, "#0A1B2C" does not.
    const QRegularExpression colour(QStringLiteral("^#FF[0-9A-F]{6}$"));
    row("colours: form",
        colour.match(blueColor).hasMatch() && colour.match(lightBlueColor).hasMatch() &&
            colour.match(darkBlueColor).hasMatch(),
        true);
}

// Runs once per row; a mismatch fails that row and the others still run.
void TestSharedDefinitions::constants()
{
    QFETCH(QVariant, actual);
    QFETCH(QVariant, expected);
    QCOMPARE(actual, expected);
}

QTEST_GUILESS_MAIN(TestSharedDefinitions)
#include "tst_shareddefinitions.moc"

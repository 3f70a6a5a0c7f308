// The game library's parts below the window: desktop entries as the
// freedesktop rules read them, the scan of the XDG data folders, the file of
// games added by hand, and covers drawn at the device's own pixel size.
#include "CoverIcon.h"
#include "DesktopEntry.h"
#include "GameFixture.h"
#include "LibraryScanner.h"
#include "LibraryStore.h"
#include "TestDirs.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

class GameLibraryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void splitsExec_data();
    void splitsExec();
    void readsEntries_data();
    void readsEntries();
    void scanFindsShownGamesOncePerId();
    void scanReportsItsProgress();
    void storeKeepsGamesPrivately();
    void storeLeavesAnUnreadableFileAlone_data();
    void storeLeavesAnUnreadableFileAlone();
    void storeKeepsWhatItDoesNotUnderstand_data();
    void storeKeepsWhatItDoesNotUnderstand();
    void coverIsCrispAtEveryPixelRatio_data();
    void coverIsCrispAtEveryPixelRatio();

private:
    QString entryFile(const QString &text);

    std::unique_ptr<TestDirs> m_dirs;
};

void GameLibraryTest::init()
{
    m_dirs = std::make_unique<TestDirs>();
    m_dirs->applyToThisProcess();
    QDir().mkpath(m_dirs->path(QStringLiteral("dirs")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dirs->path(QStringLiteral("dirs"))));
}

QString GameLibraryTest::entryFile(const QString &text)
{
    const QString path = m_dirs->path(QStringLiteral("entry.desktop"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(text.toUtf8());
    return path;
}

void GameLibraryTest::splitsExec_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("arguments");

    const QStringList none;
    QTest::newRow("plain words") << "game --fullscreen  -x"
                                 << "" << true << QStringList{"game", "--fullscreen", "-x"};
    QTest::newRow("quoted path with blanks") << R"("/opt/My Game/run" -w)"
                                             << "" << true << QStringList{"/opt/My Game/run", "-w"};
    QTest::newRow("escapes inside quotes")
        << R"(sh -c "echo \"a\" \$X \`b\` \\")"
        << "" << true << QStringList{"sh", "-c", R"(echo "a" $X `b` \)"};
    QTest::newRow("empty quoted argument kept") << R"(game "")"
                                                << "" << true << QStringList{"game", ""};
    QTest::newRow("file and URL codes vanish") << "game %f %F %u %U --x"
                                               << "" << true << QStringList{"game", "--x"};
    QTest::newRow("deprecated codes vanish") << "game %d %D %n %N %v %m"
                                             << "" << true << QStringList{"game"};
    QTest::newRow("icon code with an icon")
        << "game %i"
        << "star" << true << QStringList{"game", "--icon", "star"};
    QTest::newRow("icon code without an icon") << "game %i"
                                               << "" << true << QStringList{"game"};
    QTest::newRow("name code") << "game --title=%c"
                               << "" << true << QStringList{"game", "--title=Star Harbor"};
    QTest::newRow("percent sign") << "game 100%% \"50%%\""
                                  << "" << true << QStringList{"game", "100%", "50%"};
    QTest::newRow("unterminated quote") << R"("game -x)"
                                        << "" << false << none;
    QTest::newRow("unknown field code") << "game %z"
                                        << "" << false << none;
    QTest::newRow("field code inside quotes") << R"(game "%f")"
                                              << "" << false << none;
    QTest::newRow("percent at the end") << "game %"
                                        << "" << false << none;
    QTest::newRow("nothing to run") << "  %U "
                                    << "" << false << none;
}

void GameLibraryTest::splitsExec()
{
    QFETCH(QString, exec);
    QFETCH(QString, icon);
    QFETCH(bool, ok);
    QFETCH(QStringList, arguments);

    DesktopEntry entry;
    entry.name = QStringLiteral("Star Harbor");
    entry.icon = icon;
    QStringList split;
    QCOMPARE(splitExec(exec, entry, QStringLiteral("/x/e.desktop"), &split), ok);
    QCOMPARE(split, arguments);

    // %k: the entry's own location.
    QVERIFY(splitExec(QStringLiteral("game %k"), entry, QStringLiteral("/x/e.desktop"), &split));
    QCOMPARE(split, QStringList({"game", "/x/e.desktop"}));
}

void GameLibraryTest::readsEntries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("noDisplay");

    const QString game = QStringLiteral("[Desktop Entry]\nType=Application\nExec=game\n");
    QTest::newRow("a game") << game + "Name=Deep Tide\nCategories=Game;ArcadeGame;\n"
                            << true << "Deep Tide" << QStringList{"game"} << false << false;
    QTest::newRow("name in the user's language")
        << game + "Name=Deep Tide\nName[de]=Tiefe Flut\nName[fr]=Marée\n"
        << true << "Tiefe Flut" << QStringList{"game"} << false << false;
    QTest::newRow("name in the user's language and country")
        << game + "Name=Deep Tide\nName[de]=Tiefe Flut\nName[de_DE]=Tiefe Flut DE\n"
        << true << "Tiefe Flut DE" << QStringList{"game"} << false << false;
    QTest::newRow("string escapes") << game + "Name=A\\sB\\\\C\n"
                                    << true << "A B\\C" << QStringList{"game"} << false << false;
    QTest::newRow("hidden") << game + "Name=G\nHidden=true\n"
                            << true << "G" << QStringList{"game"} << true << false;
    QTest::newRow("not displayed") << game + "Name=G\nNoDisplay=true\n"
                                   << true << "G" << QStringList{"game"} << false << true;
    QTest::newRow("keys of other groups do not count")
        << game + "Name=G\n[Desktop Action new]\nName=Other\nExec=other\nHidden=true\n"
        << true << "G" << QStringList{"game"} << false << false;
    QTest::newRow("a link, not an application")
        << "[Desktop Entry]\nType=Link\nName=G\nURL=https://example.com\n"
        << false << "" << QStringList() << false << false;
    QTest::newRow("no main group") << "[Other]\nType=Application\nName=G\nExec=game\n"
                                   << false << "" << QStringList() << false << false;
    QTest::newRow("broken Exec") << "[Desktop Entry]\nType=Application\nName=G\nExec=\"game\n"
                                 << false << "G" << QStringList() << false << false;
}

void GameLibraryTest::readsEntries()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, name);
    QFETCH(QStringList, command);
    QFETCH(bool, hidden);
    QFETCH(bool, noDisplay);

    const DesktopEntry entry = readDesktopEntry(entryFile(text), QStringLiteral("de_DE"));
    QCOMPARE(entry.valid, valid);
    QCOMPARE(entry.name, name);
    if (valid)
        QCOMPARE(entry.command, command);
    QCOMPARE(entry.hidden, hidden);
    QCOMPARE(entry.noDisplay, noDisplay);
}

void GameLibraryTest::scanFindsShownGamesOncePerId()
{
    const QString home = m_dirs->dataHome();
    const QString system = m_dirs->path(QStringLiteral("dirs"));
    auto entry = [](const QString &name, const QStringList &more = QStringList()) {
        return QStringList{QStringLiteral("Name=") + name, QStringLiteral("Exec=sh -c true"),
                           QStringLiteral("Categories=Game;")} +
               more;
    };
    // The user's own entry hides the system's one of the same ID.
    QVERIFY(
        GameFixture::writeDesktopEntry(home, "masked.desktop", entry("Masked", {"Hidden=true"})));
    QVERIFY(GameFixture::writeDesktopEntry(system, "masked.desktop", entry("Masked system")));
    QVERIFY(GameFixture::writeDesktopEntry(home, "renamed.desktop", entry("Renamed by user")));
    QVERIFY(GameFixture::writeDesktopEntry(system, "renamed.desktop", entry("Renamed system")));
    QVERIFY(GameFixture::writeDesktopEntry(home, "vendor/nested.desktop", entry("Nested")));
    QVERIFY(GameFixture::writeDesktopEntry(system, "menu-only.desktop",
                                           entry("Menu only", {"NoDisplay=true"})));
    QVERIFY(GameFixture::writeDesktopEntry(system, "gone.desktop",
                                           entry("Gone", {"TryExec=/no/such/program"})));
    QVERIFY(
        GameFixture::writeDesktopEntry(system, "there.desktop", entry("There", {"TryExec=sh"})));
    QVERIFY(GameFixture::writeDesktopEntry(system, "editor.desktop",
                                           {"Name=Editor", "Exec=vi", "Categories=Utility;"}));
    QVERIFY(GameFixture::writeDesktopEntry(system, "broken.desktop",
                                           {"Name=Broken", "Exec=\"x", "Categories=Game;"}));

    LibraryScanner scanner;
    QSignalSpy finished(&scanner, &LibraryScanner::finished);
    scanner.start();
    QVERIFY(scanner.isRunning());
    QVERIFY(finished.wait(20000));
    QVERIFY(!scanner.isRunning());

    const auto games = finished.first().first().value<QList<Game>>();
    QStringList names, ids;
    for (const Game &game : games) {
        names.append(game.name);
        ids.append(game.id);
    }
    QCOMPARE(names, QStringList({"Nested", "Renamed by user", "There"}));
    QCOMPARE(ids, QStringList({"vendor-nested.desktop", "renamed.desktop", "there.desktop"}));
    QCOMPARE(games.first().program, "sh");
    QCOMPARE(games.first().arguments, QStringList({"-c", "true"}));
}

void GameLibraryTest::scanReportsItsProgress()
{
    for (int i = 0; i < 40; ++i) {
        QVERIFY(GameFixture::writeDesktopEntry(
            m_dirs->dataHome(), QStringLiteral("app%1.desktop").arg(i),
            {QStringLiteral("Name=App %1").arg(i), "Exec=app", "Categories=Utility;"}));
    }
    LibraryScanner scanner;
    QSignalSpy progress(&scanner, &LibraryScanner::progress);
    QSignalSpy finished(&scanner, &LibraryScanner::finished);
    scanner.start();
    QVERIFY(finished.wait(20000));

    // Several steps, each further on, ending with everything read.
    QVERIFY(progress.size() >= 3);
    int last = -1;
    for (const QList<QVariant> &step : qAsConst(progress)) {
        QCOMPARE(step.at(1).toInt(), 40);
        QVERIFY(step.at(0).toInt() > last);
        last = step.at(0).toInt();
    }
    QCOMPARE(last, 40);
}

void GameLibraryTest::storeKeepsGamesPrivately()
{
    Game game;
    game.id = QStringLiteral("manual:1");
    game.name = QStringLiteral("Space \"Quoted\" Game");
    game.program = QStringLiteral("/opt/game/run");
    game.arguments = QStringList{"--level", "two words", ""};
    game.cover = QStringLiteral("/pictures/cover.png");
    game.addedByHand = true;
    Game second = game;
    second.id = QStringLiteral("manual:2");
    second.cover.clear();

    QString error;
    LibraryStore store;
    QVERIFY2(store.save({game, second}, &error), qPrintable(error));
    QCOMPARE(LibraryStore::filePath(), m_dirs->dataHome() + "/orvane/library.json");
    // Owner, group and others; the "user" bits only repeat the owner's.
    const auto modeOf = [](const QString &path) { return int(QFile::permissions(path)) & 0x7077; };
    QCOMPARE(modeOf(LibraryStore::filePath()), int(QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(modeOf(m_dirs->dataHome() + "/orvane"),
             int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(QDir(m_dirs->dataHome() + "/orvane").entryList(QDir::Files),
             QStringList({"library.json"}));

    QList<Game> loaded;
    QVERIFY(store.load(&loaded, &error));
    QCOMPARE(loaded.size(), 2);
    QCOMPARE(loaded.first().name, game.name);
    QCOMPARE(loaded.first().program, game.program);
    QCOMPARE(loaded.first().arguments, game.arguments);
    QCOMPARE(loaded.first().cover, game.cover);
    QVERIFY(loaded.first().addedByHand);
    QCOMPARE(loaded.last().id, "manual:2");

    // Removing the last game leaves an empty library, not the old one.
    QVERIFY(store.save({}, &error));
    QVERIFY(store.load(&loaded, &error));
    QVERIFY(loaded.isEmpty());
}

void GameLibraryTest::storeLeavesAnUnreadableFileAlone_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("cut short") << QByteArray(R"({"games": [ {"id": "manual:1", "name": "Cut)");
    QTest::newRow("games as an object")
        << QByteArray(R"({"games": {"a": {"id": "manual:1", "name": "A", "program": "sh"}}})");
    QTest::newRow("games as a text") << QByteArray(R"({"games": "A, B"})");
    QTest::newRow("a list at the top") << QByteArray(R"([{"id": "manual:1"}])");
}

void GameLibraryTest::storeLeavesAnUnreadableFileAlone()
{
    QFETCH(QByteArray, content);
    QList<Game> loaded;
    QString error;
    LibraryStore store;
    QVERIFY(store.load(&loaded, &error)); // no file yet: an empty library
    QVERIFY(loaded.isEmpty());

    QDir().mkpath(m_dirs->dataHome() + "/orvane");
    QFile file(LibraryStore::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QVERIFY(!store.load(&loaded, &error));
    QVERIFY(!error.isEmpty());

    // Adding a game must not write over what could not be read.
    Game added;
    added.id = QStringLiteral("manual:new");
    added.name = QStringLiteral("New");
    added.program = QStringLiteral("sh");
    error.clear();
    QVERIFY(!store.save({added}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void GameLibraryTest::storeKeepsWhatItDoesNotUnderstand_data()
{
    // The file holds "Known" (understood) and what each row adds; Known is
    // then removed, as the player's Remove does.
    QTest::addColumn<QJsonValue>("other");
    QTest::newRow("an id that is a number")
        << QJsonValue(QJsonObject{{"id", 7}, {"name", "Numbered"}, {"program", "/bin/a"}});
    QTest::newRow("the arguments as one text") << QJsonValue(QJsonObject{
        {"id", "manual:2"}, {"name", "Text"}, {"program", "sh"}, {"arguments", "-c x"}});
    QTest::newRow("a kind that is a list") << QJsonValue(QJsonObject{
        {"id", "manual:4"}, {"name", "Listed"}, {"program", "sh"}, {"category", QJsonArray{"CardGame"}}});
    QTest::newRow("an entry that is not an object") << QJsonValue(QStringLiteral("just a name"));
    QTest::newRow("an entry without a program")
        << QJsonValue(QJsonObject{{"id", "manual:3"}, {"name", "Half"}});
    QTest::newRow("the same id twice")
        << QJsonValue(QJsonObject{{"id", "manual:1"}, {"name", "Twin"}, {"program", "sh"}});
}

void GameLibraryTest::storeKeepsWhatItDoesNotUnderstand()
{
    QFETCH(QJsonValue, other);
    const QJsonObject known{{"id", "manual:1"},
                            {"name", "Known"},
                            {"program", "sh"},
                            {"arguments", QJsonArray{"-c", "true"}},
                            {"playedBy", "a newer one"}};
    const QJsonObject kept{
        {"id", "manual:9"}, {"name", "Kept"}, {"program", "sh"}, {"favourite", true}};
    QDir().mkpath(m_dirs->dataHome() + "/orvane");
    QFile file(LibraryStore::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        QJsonDocument(QJsonObject{{"games", QJsonArray{known, other, kept}}, {"sortOrder", "name"}})
            .toJson());
    file.close();

    LibraryStore store;
    QList<Game> loaded;
    QString error;
    QVERIFY2(store.load(&loaded, &error), qPrintable(error));
    QStringList names;
    for (const Game &game : qAsConst(loaded))
        names << game.name;
    QCOMPARE(names, QStringList({"Known", "Kept"}));

    // Kept changes its arguments; Known is removed.
    loaded.removeFirst();
    loaded.first().arguments = QStringList{"--fast"};
    QVERIFY2(store.save(loaded, &error), qPrintable(error));

    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(written.value("sortOrder").toString(), "name");
    QJsonObject keptNow = kept;
    keptNow.insert("arguments", QJsonArray{"--fast"});
    QCOMPARE(written.value("games").toArray(), (QJsonArray{keptNow, other}));
}

void GameLibraryTest::coverIsCrispAtEveryPixelRatio_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
    QTest::newRow("3") << 3.0;
}

void GameLibraryTest::coverIsCrispAtEveryPixelRatio()
{
    QFETCH(qreal, ratio);

    // A large image of fine stripes, 15 pixels black, 15 white.
    QImage source(1200, 1500, QImage::Format_RGB32);
    source.fill(Qt::white);
    {
        QPainter painter(&source);
        for (int x = 0; x < source.width(); x += 30)
            painter.fillRect(x, 0, 15, source.height(), Qt::black);
    }
    const QString imagePath = m_dirs->path(QStringLiteral("cover.png"));
    QVERIFY(source.save(imagePath));
    Game game;
    game.name = QStringLiteral("Stripes");
    game.cover = imagePath;

    const QSize tile(120, 150);
    QImage target(tile * ratio, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    target.setDevicePixelRatio(ratio);
    {
        QPainter painter(&target);
        coverIcon(game).paint(&painter, QRect(QPoint(), tile));
    }
    // The cover must match the image scaled straight to the device's pixels;
    // one drawn at a lower size and enlarged loses or smears the stripes.
    const QImage reference =
        source.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int row = target.height() / 2;
    qint64 difference = 0;
    const int from = target.width() / 10, to = target.width() * 9 / 10;
    for (int x = from; x < to; ++x)
        difference += qAbs(qGray(target.pixel(x, row)) - qGray(reference.pixel(x, row)));
    const qint64 mean = difference / (to - from);
    QVERIFY2(mean < 12, qPrintable(QStringLiteral("mean difference %1").arg(mean)));
}

QTEST_MAIN(GameLibraryTest)
#include "tst_game_library.moc"

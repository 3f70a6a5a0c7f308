/*
 * Turns the text of an INI file into configuration values plus a list of warnings, and lays those
 * values over a caller's table. overlayConfigFile() reads the bytes and hands them to
 * ConfigFile::parse(), whose Parser starts from the defaults, takes the split lines in order and
 * finally checks two names against each other. The Parser only collects warnings;
 * overlayConfigFile() logs them. Each parse uses a new Parser, since the section and line state it
 * gathers is not reset.
 */
#include "ConfigFile.h"

#include "AppConfigDefaults.h"
#include "IniText.h"
#include "PlainName.h"

#include "olauncher/AppConfig.h"
#include "olauncher/RuntimePaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

const QString ConfigSection = QStringLiteral("config");

// The command socket's whole path must fit the 108 bytes of a local socket
// address; this leaves room for the private runtime folder in front of it.
constexpr int MaxRuntimeNameBytes = 48;
constexpr int MaxGroupNameLength = 64;

// Quoted, with control characters escaped, so a warning stays one readable line.
QString quoted(const QString &text)
{
    QString out;
    QDebug(&out).nospace() << text;
    return out;
}


// Converts text by the key's rule; on refusal *problem says why.
bool convert(AppConfigRule rule, const QString &text, QVariant *converted, QString *problem)
{
    switch (rule) {
    case AppConfigRule::Bool: {
        const QString word = text.toLower();
        if (word == QLatin1String("true") || word == QLatin1String("1")) {
            *converted = true;
            return true;
        }
        if (word == QLatin1String("false") || word == QLatin1String("0")) {
            *converted = false;
            return true;
        }
        *problem = QStringLiteral("not true or false");
        return false;
    }
    case AppConfigRule::Integer:
    case AppConfigRule::NonNegative: {
        bool ok = false;
        // toInt() also fails on empty text and on numbers beyond the range of int, so 3000000000
        // is reported as "not a whole number" too.
        const int number = text.toInt(&ok);
        if (!ok) {
            *problem = QStringLiteral("not a whole number");
            return false;
        }
        if (rule == AppConfigRule::NonNegative && number < 0) {
            *problem = QStringLiteral("negative");
            return false;
        }
        *converted = number;
        return true;
    }
    case AppConfigRule::RuntimeFileName:
        *problem = plainNameProblem(text);
        // Measured in UTF-8 bytes, not characters, because the limit comes from a socket address:
        // an "é" counts as two.
        if (problem->isEmpty() && text.toUtf8().size() > MaxRuntimeNameBytes)
            *problem = QStringLiteral("longer than %1 bytes").arg(MaxRuntimeNameBytes);
        break;
    case AppConfigRule::GroupName:
        *problem = plainNameProblem(text);
        if (problem->isEmpty() && text.size() > MaxGroupNameLength)
            *problem = QStringLiteral("longer than %1 characters").arg(MaxGroupNameLength);
        // QSettings reads a [General] section as the keys outside any group.
        if (problem->isEmpty() && text.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
            *problem = QStringLiteral("reserved for the store's keys outside any group");
        break;
    case AppConfigRule::Text:
        // Good text leaves *problem untouched, so the caller must pass it in empty; anything
        // already there would make the check after the switch refuse the value.
        if (hasControlCharacter(text))
            *problem = QStringLiteral("contains a control character");
        break;
    }
    // Shared end of the three rules that keep the text as it is; the Bool and number cases have
    // already returned.
    if (!problem->isEmpty())
        return false;
    *converted = text;
    return true;
}

class Parser
{
public:
    explicit Parser(const QString &fileName)
        : m_fileName(quoted(fileName))
    {}

    ConfigFile::Result run(const QByteArray &text)
    {
        // Starting from the defaults means that a key the file never mentions still has a value in
        // the result.
        m_result.values = builtInAppConfig();
        for (const IniLine &line : splitIniText(text))
            take(line);
        // Has to wait for the last line, since either of the two names may be set, or set again,
        // anywhere in the file.
        refuseCollidingNames();
        return m_result;
    }

private:
    void warn(int lineNumber, const QString &text)
    {
        m_result.warnings.append(
            QStringLiteral("%1 line %2: %3").arg(m_fileName).arg(lineNumber).arg(text));
    }

    void take(const IniLine &line)
    {
        switch (line.kind) {
        case IniLine::Invalid:
            warn(line.number,
                 QStringLiteral("%1, ignored: %2").arg(line.problem, quoted(line.text)));
            // After a broken header it is unknown where the next lines belong.
            if (line.text.startsWith(QLatin1Char('['))) {
                // An empty section name never equals "config", so the entries that follow are
                // dropped until the next valid header. Setting the flag keeps them silent, as the
                // broken header has already been reported. An invalid line that is no header
                // leaves the current section in force.
                m_section = QString();
                m_sectionReported = true;
            }
            return;
        case IniLine::Section:
            m_section = line.section;
            // The comparison is case-sensitive. A later [config] header clears the flag again, so
            // its entries are taken even after an unknown section.
            m_sectionReported = m_section != ConfigSection;
            if (m_sectionReported) {
                warn(line.number,
                     QStringLiteral("unknown section %1 (expected [config]), its lines are ignored")
                         .arg(quoted(line.text)));
            }
            return;
        case IniLine::Entry:
            takeEntry(line);
            return;
        }
    }

    void takeEntry(const IniLine &line)
    {
        if (m_section != ConfigSection) {
            // True only for entries ahead of the first header: each header that is not [config],
            // broken or unknown, sets the flag. Such early entries are warned about one by one.
            if (!m_sectionReported) {
                warn(line.number, QStringLiteral("%1 is outside the [config] section, ignored")
                                      .arg(quoted(line.text)));
            }
            return;
        }
        const int number = appConfigKeyNumber(line.key);
        const QString value = unquotedIniValue(line.value);
        if (number < 0) {
            warn(line.number, QStringLiteral("unknown key %1 ignored, value %2")
                                  .arg(quoted(line.key), quoted(value)));
            return;
        }
        QVariant converted;
        QString problem;
        if (!convert(appConfigRule(number), value, &converted, &problem)) {
            warn(line.number, QStringLiteral("invalid value for %1 (%2), the default stands: %3")
                                  .arg(line.key, problem, quoted(value)));
            // Needed when the key occurs twice: with ForwardTimeoutMs=5000 followed by
            // ForwardTimeoutMs=-1, the second line is refused and the value goes back to the
            // default 10000, not to the earlier 5000.
            m_result.values.insert(number, builtInAppConfig().value(number));
            return;
        }
        // A later valid line for the same key replaces the earlier one without a warning.
        m_result.values.insert(number, converted);
        m_lines.insert(number, line.number);
    }

    // The socket must not take the lock's file (nor the other way round).
    void refuseCollidingNames()
    {
        const int server = int(AppConfig::CommandServerName);
        const int lock = int(AppConfig::InstanceLockName);
        const QString serverName = m_result.values.value(server).toString();
        const QString lockName = m_result.values.value(lock).toString();
        // Compares with the file name derived from the lock name, not with the lock name itself,
        // because that file is what would share the folder with the socket.
        if (serverName != RuntimePaths::instanceLockFileName(lockName))
            return;
        warn(qMax(m_lines.value(server), m_lines.value(lock)),
             QStringLiteral("CommandServerName %1 is the file of the instance lock %2 in the "
                            "private runtime folder; both names keep their defaults")
                 .arg(quoted(serverName), quoted(lockName)));
        // Both names go back together. Resetting the server name alone would change nothing when
        // it is already the default and the configured lock name causes the clash.
        const QHash<int, QVariant> defaults = builtInAppConfig();
        m_result.values.insert(server, defaults.value(server));
        m_result.values.insert(lock, defaults.value(lock));
    }

    const QString m_fileName;
    // Null until the first header, which is how entries ahead of it are recognised as outside
    // [config].
    QString m_section;
    bool m_sectionReported = false; // the lines of the current section are already warned about
    QHash<int, int> m_lines;        // AppConfig number -> the line that set it
    ConfigFile::Result m_result;
};

} // namespace

namespace ConfigFile {

Result parse(const QByteArray &text, const QString &fileName)
{
    return Parser(fileName).run(text);
}

} // namespace ConfigFile

QString configFilePath()
{
    // Needs the application object to exist, because applicationDirPath() cannot tell the folder
    // before that.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/olauncher.ini");
}

void overlayConfigFile(const QString &filePath, QHash<int, QVariant> &values)
{
    QFile file(filePath);
    if (!file.exists())
        return;
    // exists() is also true for a folder or a FIFO. Testing isFile() before open() turns these
    // away with a warning, and avoids waiting on a FIFO that has no writer. The caller's values
    // stay as they were.
    if (!QFileInfo(filePath).isFile() || !file.open(QIODevice::ReadOnly)) {
        qWarning() << "[CONFIG] cannot read the configuration file, using defaults:" << filePath;
        return;
    }
    const ConfigFile::Result result = ConfigFile::parse(file.readAll(), filePath);
    // The file name, keys and values inside a warning were quoted and escaped while parsing;
    // noquote() keeps them from being escaped a second time.
    for (const QString &warning : result.warnings)
        qWarning().noquote() << "[CONFIG]" << warning;
    // The result holds every built-in key, not just those the file sets, so this also puts
    // defaults over whatever the caller had stored under the other built-in keys.
    for (auto it = result.values.cbegin(); it != result.values.cend(); ++it)
        values.insert(it.key(), it.value());
}

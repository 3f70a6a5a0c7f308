/*
 * Lays the [config] values of an INI file over a hash of settings. overlayConfigFile() maps each
 * key to its number with appConfigKeyNumber(), and convertLike() turns the text into the type
 * already stored under that number. The hash must hold the defaults beforehand: for a number
 * without an entry, any text would be accepted and stored as text.
 */
#include "ConfigFile.h"

#include "AppConfigDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QtDebug>

namespace {

// The file holds text; each value is read as the type of its built-in default.
bool convertLike(const QVariant &current, const QString &text, QVariant *converted)
{
    switch (current.userType()) {
    case QMetaType::Bool: {
        // Case and outer blanks do not matter: " TRUE " becomes true, while "yes" is refused and
        // leaves the current value in place.
        const QString word = text.trimmed().toLower();
        if (word == QLatin1String("true") || word == QLatin1String("1")) {
            *converted = true;
            return true;
        }
        if (word == QLatin1String("false") || word == QLatin1String("0")) {
            *converted = false;
            return true;
        }
        return false;
    }
    case QMetaType::Int: {
        bool ok = false;
        // The whole text must be a decimal number in int range: "5000" converts, "5000ms" and
        // "0x10" do not.
        const int number = text.trimmed().toInt(&ok);
        if (ok)
            *converted = number;
        return ok;
    }
    default:
        *converted = text;
        return true;
    }
}

} // namespace

QString configFilePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/olauncher.ini");
}

void overlayConfigFile(const QString &filePath, QHash<int, QVariant> &values)
{
    const QFileInfo info(filePath);
    // A missing file is a normal case and passes without a warning; a folder or an unreadable file
    // at this path is logged.
    if (!info.exists())
        return;
    if (!info.isFile() || !info.isReadable()) {
        qWarning() << "[CONFIG] cannot read the configuration file, using defaults:" << filePath;
        return;
    }

    QSettings file(filePath, QSettings::IniFormat);
    // status() tells only after the file has been read.
    file.beginGroup(QStringLiteral("config"));
    const QStringList keys = file.childKeys();
    if (file.status() != QSettings::NoError) {
        qWarning() << "[CONFIG] malformed configuration file, using defaults:" << filePath;
        return;
    }

    for (const QString &name : keys) {
        const int number = appConfigKeyNumber(name);
        if (number < 0) {
            qWarning() << "[CONFIG] unknown key ignored:" << name;
            continue;
        }
        const QVariant raw = file.value(name);
        // A value with commas is read back as a list; take the line as written.
        const QString text = raw.type() == QVariant::StringList
                                 ? raw.toStringList().join(QLatin1Char(','))
                                 : raw.toString();
        QVariant converted;
        if (!convertLike(values.value(number), text, &converted)) {
            qWarning() << "[CONFIG] unusable value for" << name << "kept the default:" << text;
            continue;
        }
        values.insert(number, converted);
    }
}

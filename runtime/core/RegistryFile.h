#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

// The registry store's text, in the INI dialect QSettings writes (section
// and key names percent-escaped, values with QSettings' escapes and quotes),
// so a store written by either one reads the same in the other. Entries this
// class never changes are written back as they were read; lines that cannot
// be read are dropped.
class RegistryFile
{
public:
    static RegistryFile parse(const QByteArray &text);

    // True when parse() dropped lines it could not read.
    bool isDamaged() const { return m_damaged; }

    // key is "<group>/<name>". Not stored: an invalid QVariant.
    QVariant value(const QString &key) const;
    // Texts and bools are stored as text. False when the stored text is
    // already the one that would be written.
    bool setValue(const QString &key, const QVariant &value);

    QByteArray toText() const;

private:
    struct Entry
    {
        QString key;      // decoded
        QByteArray value; // as written in the file
    };
    struct Section
    {
        QString name; // decoded; empty for keys before any section
        QList<Entry> entries;
    };

    Entry *find(const QString &section, const QString &key);
    const Entry *find(const QString &section, const QString &key) const;

    QList<Section> m_sections;
    bool m_damaged = false;
};

#pragma once

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// Secrets in every shape a link, a command line or a plugin's log line
// carries them. Each secret is SecretShapes::marker inside random filler;
// whatever masks it must leave no trace of the marker.
namespace SecretShapes {

// Letters and digits only, so it reads the same at any depth of encoding.
inline const QString marker = QStringLiteral("ZqSECRETMARKqZ");

struct Case
{
    QString shape;
    // One launch's arguments (as the shell hands them over, before the
    // launcher decodes them), or one log line's text.
    QStringList arguments;
};

// Random filler around the marker: letters and digits, and characters a
// decoded link holds inside a value (' ', '#', '&', ';', '"', '\'', '%',
// '\\'), each followed by a letter ('%' by one that is no hexadecimal
// digit), so nothing in it reads as the value's end ("&name=", a closing
// quote, " ; ", a line end). `without` lists characters left out.
QString secret(QRandomGenerator &random, const QString &without = QString());

// Percent-encoded as a link parameter carries a value.
QString encoded(const QString &text);

// Every shape once, with fresh filler.
QList<Case> cases(QRandomGenerator &random);

// As Qt's debug stream writes a string: quoted, '"' and '\\' escaped.
QString debugQuoted(const QString &text);

} // namespace SecretShapes

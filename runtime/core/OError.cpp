/*
 * Maps error codes to translated messages in one table shared across threads behind a read-write
 * lock. initErrorMsg() replaces the whole table, and message() gives an empty text for an unknown
 * code or before the first initErrorMsg().
 */
#include "olauncher/OError.h"

#include <QCoreApplication>
#include <QHash>
#include <QReadWriteLock>

namespace {

struct ErrorTexts
{
    QReadWriteLock lock;
    QHash<int, QString> texts;
};

ErrorTexts &errorTexts()
{
    static ErrorTexts table;
    return table;
}

} // namespace

// The texts are fixed at the time of the call; after a change of translator this has to run again.
void OError::initErrorMsg()
{
    // Translated here, so the texts follow the language chosen just before.
    const QHash<int, QString> texts = {
        {StartFailed, QCoreApplication::translate(
                          "OError", "The launcher could not start. Please reinstall it.")},
        {InstanceNotResponding,
         QCoreApplication::translate("OError", "The launcher is already running but does not "
                                               "respond. Please restart your computer.")},
        {ComponentMissing,
         QCoreApplication::translate(
             "OError", "A component of the launcher is missing. Please reinstall it.")},
        {NetworkUnavailable,
         QCoreApplication::translate(
             "OError", "The network is not available. Check your connection and try again.")},
        {DiskFull, QCoreApplication::translate("OError", "There is not enough free disk space.")},
    };
    ErrorTexts &table = errorTexts();
    // Taken only after the translations are ready, so readers wait just for the assignment.
    QWriteLocker locker(&table.lock);
    table.texts = texts;
}

QString OError::message(int code)
{
    ErrorTexts &table = errorTexts();
    QReadLocker locker(&table.lock);
    return table.texts.value(code);
}

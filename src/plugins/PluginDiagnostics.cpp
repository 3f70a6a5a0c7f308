/*
 * Builds the sentences that tell a plugin author why a library was turned down and what its
 * metadata says. The functions only read the loader or root object passed in and return text;
 * PluginManager logs it or hands it on as the rejection reason.
 */
#include "PluginDiagnostics.h"

#include "IBuriedpoint.h"
#include "ICommandLine.h"
#include "IMainWindow.h"
#include "IPlugin.h"
#include "OrvaneSdk.h"

#include <QJsonObject>
#include <QObject>
#include <QPluginLoader>
#include <QStringList>

namespace PluginDiagnostics {

namespace {

// The JSON a plugin embeds with Q_PLUGIN_METADATA(... FILE "x.json").
QJsonObject ownMetadata(const QPluginLoader &loader)
{
    // Qt wraps the author's JSON in an outer object that also holds the IID. Without such JSON
    // this is an empty object, so every member read from it comes out as empty text.
    return loader.metaData().value(QStringLiteral("MetaData")).toObject();
}

// Quotes go only round stated text, so a fallback such as (none) cannot be mistaken for a value.
QString quotedOr(const QString &text, const QString &fallback)
{
    return text.isEmpty() ? fallback : QStringLiteral("\"%1\"").arg(text);
}

} // namespace

QString loadFailure(const QPluginLoader &loader)
{
    // Without metadata the loader never got as far as opening the library.
    if (loader.metaData().isEmpty())
        return QStringLiteral("not a Qt plugin (%1)").arg(loader.errorString());
    return QStringLiteral("the plugin loader failed: %1").arg(loader.errorString());
}

QString notAnIPlugin(const QPluginLoader &loader, QObject *root)
{
    // Asks the object itself, by the same qt_metacast() the manager uses, so the answer can differ
    // from the identifier in the metadata.
    QStringList answered;
    for (const char *iid : {IPlugin_iid, IMainWindow_iid, ICommandLine_iid, IBuriedpoint_iid}) {
        if (root->qt_metacast(iid))
            answered << QString::fromLatin1(iid);
    }
    return QStringLiteral("not an IPlugin: it does not answer \"%1\"; it was built for interface"
                          " %2 and answers %3")
        .arg(QLatin1String(IPlugin_iid),
             quotedOr(loader.metaData().value(QStringLiteral("IID")).toString(),
                      QStringLiteral("(none)")),
             answered.isEmpty() ? QStringLiteral("none of the launcher's interfaces")
                                : answered.join(QStringLiteral(", ")));
}

QString otherInterfaceId(const QString &declared)
{
    return QStringLiteral("its metadata declares the interface identifier %1, not \"%2\"; build"
                          " it with Q_PLUGIN_METADATA(IID IPlugin_iid ...)")
        .arg(quotedOr(declared, QStringLiteral("(none)")), QLatin1String(IPlugin_iid));
}

QString metadataSummary(const QPluginLoader &loader)
{
    const QJsonObject metadata = ownMetadata(loader);
    const QString none = QStringLiteral("(not stated)");
    return QStringLiteral("name %1, version %2, SDK %3")
        .arg(quotedOr(metadata.value(QStringLiteral("name")).toString(), none),
             quotedOr(metadata.value(QStringLiteral("version")).toString(), none),
             quotedOr(metadata.value(QStringLiteral("sdkVersion")).toString(), none));
}

QString sdkVersionMismatch(const QPluginLoader &loader)
{
    const QString stated = ownMetadata(loader).value(QStringLiteral("sdkVersion")).toString();
    if (stated.isEmpty())
        return QString();
    bool isNumber = false;
    // Only the part before the first dot counts: "2.10.1" gives 2. Text that is no number, such as
    // "beta", is reported as a mismatch too.
    const int major = stated.section(QLatin1Char('.'), 0, 0).toInt(&isNumber);
    if (isNumber && major == ORVANE_SDK_VERSION_MAJOR)
        return QString();
    return QStringLiteral("built against plugin SDK %1, but this launcher has SDK %2; it is"
                          " loaded, but may misbehave until it is rebuilt against SDK %2")
        .arg(stated, QStringLiteral(ORVANE_SDK_VERSION));
}

} // namespace PluginDiagnostics

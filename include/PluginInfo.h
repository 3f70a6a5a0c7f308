#pragma once

#include <QString>
#include <QUrl>

// Allocated by the host, filled by the plugin in fillInfo(). The layout is
// shared with separately built plugins: four strings, then one URL.
struct PluginInfo
{
    QString name;
    QString version;
    QString vendor;
    QString description;
    QUrl homepage;
};

static_assert(sizeof(PluginInfo) == 4 * sizeof(QString) + sizeof(QUrl),
              "PluginInfo is shared with plugins; its layout must not change");

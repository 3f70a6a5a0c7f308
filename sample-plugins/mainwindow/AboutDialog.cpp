/*
 * Builds the About window and fills it once, in the constructor; nothing is refreshed afterwards.
 * The list functions ask the plugin manager, add rows to a tree and return the same rows as text.
 * The constructor logs those texts and uses the second list to decide whether the part about
 * libraries turned down is shown. The log file's path serves both its label and the button that
 * opens its folder.
 */
#include "AboutDialog.h"

#include "KeptOffNotice.h"

#include <IPlugin.h>
#include <IPluginManager.h>
#include <PluginIds.h>
#include <PluginInfo.h>
#include <olauncher/KeptOffPlugins.h>
#include <olauncher/Log.h>
#include <olauncher/OLauncher.h>

#include <QDebug>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPluginLoader>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <QVariantList>
#include <QVariantMap>

namespace {

// The configured version of the installation comes first, then the one compiled in, and "unknown"
// if both are empty.
QString productVersion()
{
    const QString installed = OLConfig(AppConfig::InstalledVersion).toString();
    if (!installed.isEmpty())
        return installed;
    const QString built = QStringLiteral(ORVANE_PRODUCT_VERSION);
    return built.isEmpty() ? QObject::tr("unknown") : built;
}

QString fileNameOf(IPlugin *plugin)
{
    // The host parents each plugin object to the loader of its library.
    QObject *object = plugin->object();
    // A plugin may have no object, or one whose parent is not a loader; qobject_cast then gives
    // null and the file name stays empty.
    const auto *loader = object ? qobject_cast<QPluginLoader *>(object->parent()) : nullptr;
    return loader ? QFileInfo(loader->fileName()).fileName() : QString();
}

// Asked of the manager, never of the files: only what it registered is
// loaded, and the version is the one the plugin gives in fillInfo.
QStringList listRegistered(QTreeWidget *tree, IPluginManager *manager)
{
    QStringList listed;
    // The rows follow the order of the allowed ids, not the order of loading. An id that the
    // manager has no plugin for gets no row.
    for (const PluginIds::AllowedId &allowed : PluginIds::allowed) {
        const QUuid id(allowed.id);
        IPlugin *plugin = manager->getPlugin(id);
        if (!plugin)
            continue;
        const PluginInfo *info = manager->getPluginInfo(id);
        // Info may be null or leave fields empty: the id then stands in for the name, and "not
        // given" for the version.
        const QString name = info && !info->name.isEmpty() ? info->name : allowed.id;
        const QString version =
            info && !info->version.isEmpty() ? info->version : QObject::tr("not given");
        const QString file = fileNameOf(plugin);
        // The item adds itself to the tree, which owns it from then on.
        new QTreeWidgetItem(tree, {name, version, file});
        listed.append(QStringLiteral("%1 %2 (%3)").arg(name, version, file));
    }
    return listed;
}

// The list is read by name as a property of the manager's QObject. Without an object, or with the
// property unset, it is empty and no row is added.
QStringList listTurnedDown(QTreeWidget *tree, IPluginManager *manager)
{
    QStringList listed;
    QObject *object = manager->object();
    const QVariantList turnedDown =
        object ? object->property(IPluginManager_turnedDownProperty).toList() : QVariantList();
    for (const QVariant &entry : turnedDown) {
        const QVariantMap map = entry.toMap();
        // Only the last part of the path is shown. A missing key gives an empty text rather than
        // an error.
        const QString file = QFileInfo(map.value(QStringLiteral("file")).toString()).fileName();
        const QString reason = map.value(QStringLiteral("reason")).toString();
        auto *item = new QTreeWidgetItem(tree, {file, reason});
        // Column 1 is the reason; the tool tip keeps it readable in full when the column is
        // narrow.
        item->setToolTip(1, reason);
        listed.append(QStringLiteral("%1: %2").arg(file, reason));
    }
    return listed;
}

// Makes an empty tree used as a plain table, owned by the parent. The caller adds it to a layout
// and the list functions add the rows. The items have no children, so the space for expand arrows
// is dropped.
QTreeWidget *pluginTree(const QString &objectName, const QString &accessibleName,
                        const QStringList &headers, QWidget *parent)
{
    auto *tree = new QTreeWidget(parent);
    tree->setObjectName(objectName);
    tree->setAccessibleName(accessibleName);
    tree->setHeaderLabels(headers);
    tree->setRootIsDecorated(false);
    tree->setWordWrap(true);
    return tree;
}

} // namespace

// The manager may be null; it is used only while the constructor runs and is not kept.
AboutDialog::AboutDialog(IPluginManager *manager, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(tr("About Orvane"));
    auto *layout = new QVBoxLayout(this);

    auto *facts = new QFormLayout;
    auto *version = new QLabel(productVersion(), this);
    version->setObjectName(QStringLiteral("ProductVersion"));
    facts->addRow(tr("Orvane version"), version);
    // qVersion() names the Qt library in use at run time, which can differ from the one compiled
    // against.
    auto *qt = new QLabel(QString::fromLatin1(qVersion()), this);
    qt->setObjectName(QStringLiteral("QtVersion"));
    facts->addRow(tr("Qt version"), qt);
    auto *licence = new QLabel(tr("MIT licence: free to use, change and share; "
                                  "plugins may carry any licence of their own"),
                               this);
    licence->setObjectName(QStringLiteral("Licence"));
    licence->setWordWrap(true);
    facts->addRow(tr("Licence"), licence);

    // An empty path means that there is no log file: the label says so, and the folder button
    // below is disabled.
    const QString logFile = Log::instance()->filePath();
    auto *log = new QLabel(logFile.isEmpty() ? tr("standard error only") : logFile, this);
    log->setObjectName(QStringLiteral("LogFile"));
    // Lets the path be selected and copied, with the mouse or the keyboard.
    log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    log->setWordWrap(true);
    facts->addRow(tr("Log file"), log);
    layout->addLayout(facts);

    // Both trees exist before the manager is asked, because the list functions fill them. Their
    // place in the window comes from the addWidget calls further down.
    auto *plugins = pluginTree(QStringLiteral("PluginList"), tr("Loaded plugins"),
                               {tr("Plugin"), tr("Version"), tr("File")}, this);
    auto *turnedDown = pluginTree(QStringLiteral("TurnedDownList"), tr("Turned down"),
                                  {tr("File"), tr("Why")}, this);
    // Without the manager (a window built before the host handed it over)
    // nothing is claimed about any plugin.
    const QStringList registered = manager ? listRegistered(plugins, manager) : QStringList();
    const QStringList refused = manager ? listTurnedDown(turnedDown, manager) : QStringList();
    layout->addWidget(new QLabel(tr("Loaded plugins"), this));
    // Stretch 2 here against 1 for the other tree: when both show, spare height is shared two to
    // one.
    layout->addWidget(plugins, 2);
    auto *turnedDownLabel = new QLabel(tr("Turned down"), this);
    layout->addWidget(turnedDownLabel);
    layout->addWidget(turnedDown, 1);
    // The heading and its tree are hidden together when nothing was turned down, so no empty table
    // is left under a title.
    turnedDownLabel->setVisible(!refused.isEmpty());
    turnedDown->setVisible(!refused.isEmpty());
    // What the player saw, for a report that comes with the log.
    qInfo().noquote() << "[WINDOW] about: loaded" << registered.join(QStringLiteral("; "));
    // Logged even when the list is empty. noquote() keeps QDebug from adding quotes and escapes to
    // the text.
    qInfo().noquote() << "[WINDOW] about: turned down" << refused.join(QStringLiteral("; "));

    // This part is created only when there is something to tell, one line for each plugin kept
    // off.
    const QVariantList keptOff = KeptOffPlugins::atThisStart();
    if (!keptOff.isEmpty()) {
        QStringList lines;
        for (const QVariant &entry : keptOff)
            lines << KeptOffNotice::describe(entry.toMap());
        auto *list = new QLabel(lines.join(QLatin1Char('\n')), this);
        list->setObjectName(QStringLiteral("KeptOffPlugins"));
        list->setAccessibleName(tr("Plugins kept off"));
        list->setWordWrap(true);
        list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        layout->addWidget(new QLabel(tr("Kept off by safe start"), this));
        layout->addWidget(list);
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The action role keeps the dialog open when the button is clicked.
    auto *openLogFolder = buttons->addButton(tr("Open &log folder"), QDialogButtonBox::ActionRole);
    openLogFolder->setObjectName(QStringLiteral("OpenLogFolder"));
    openLogFolder->setEnabled(!logFile.isEmpty());
    // The path is captured by value, since the constructor's local is gone by the time of a click.
    // The folder is opened, not the file: "/logs/run.log" opens "/logs".
    connect(openLogFolder, &QPushButton::clicked, this, [logFile] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(logFile).absolutePath()));
    });
    // Close has the reject role, so its click arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 420);
}

#include "AboutDialog.h"

#include "KeptOffNotice.h"

#include <IPluginManager.h>
#include <olauncher/KeptOffPlugins.h>
#include <olauncher/Log.h>
#include <olauncher/OLauncher.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPluginLoader>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

namespace {

QString productVersion()
{
    const QString installed = OLConfig(AppConfig::InstalledVersion).toString();
    if (!installed.isEmpty())
        return installed;
    const QString built = QStringLiteral(ORVANE_PRODUCT_VERSION);
    return built.isEmpty() ? QObject::tr("unknown") : built;
}

// Reading a library's metadata does not load its code.
void listPlugins(QTreeWidget *tree, IPluginManager *manager)
{
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/xplugins"));
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    for (const QString &file : files) {
        QPluginLoader loader(folder.filePath(file));
        const QJsonObject metaData = loader.metaData().value(QStringLiteral("MetaData")).toObject();
        const QUuid id(metaData.value(QStringLiteral("id")).toString());
        const bool loaded = manager ? !id.isNull() && manager->getPlugin(id) : loader.isLoaded();
        if (!loaded)
            continue;
        const QString version = metaData.value(QStringLiteral("version")).toString();
        new QTreeWidgetItem(tree, {metaData.value(QStringLiteral("name")).toString(),
                                   version.isEmpty() ? QObject::tr("not given") : version, file});
    }
}

} // namespace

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
    auto *qt = new QLabel(QString::fromLatin1(qVersion()), this);
    qt->setObjectName(QStringLiteral("QtVersion"));
    facts->addRow(tr("Qt version"), qt);

    const QString logFile = Log::instance()->filePath();
    auto *log = new QLabel(logFile.isEmpty() ? tr("standard error only") : logFile, this);
    log->setObjectName(QStringLiteral("LogFile"));
    log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    log->setWordWrap(true);
    facts->addRow(tr("Log file"), log);
    layout->addLayout(facts);

    auto *plugins = new QTreeWidget(this);
    plugins->setObjectName(QStringLiteral("PluginList"));
    plugins->setAccessibleName(tr("Loaded plugins"));
    plugins->setHeaderLabels({tr("Plugin"), tr("Version"), tr("File")});
    plugins->setRootIsDecorated(false);
    listPlugins(plugins, manager);
    layout->addWidget(plugins, 1);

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
    auto *openLogFolder = buttons->addButton(tr("Open &log folder"), QDialogButtonBox::ActionRole);
    openLogFolder->setObjectName(QStringLiteral("OpenLogFolder"));
    openLogFolder->setEnabled(!logFile.isEmpty());
    connect(openLogFolder, &QPushButton::clicked, this, [logFile] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(logFile).absolutePath()));
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 360);
}

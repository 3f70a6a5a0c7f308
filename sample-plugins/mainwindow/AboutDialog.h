#pragma once

#include <QDialog>

class IPluginManager;

// Help > About: the launcher's version, Qt's, the plugins that are loaded
// with the versions their metadata gives, and where the log is written.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    AboutDialog(IPluginManager *manager, QWidget *parent = nullptr);
};

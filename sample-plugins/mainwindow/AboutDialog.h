#pragma once

#include <QDialog>

class IPluginManager;

// Help > About: the launcher's version, Qt's, where the log is written, the
// plugins the plugin manager registered with the versions they give in
// fillInfo, and the libraries it turned down with the reason.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    AboutDialog(IPluginManager *manager, QWidget *parent = nullptr);
};

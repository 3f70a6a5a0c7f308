#pragma once

#include <QWidget>

class QListWidget;

// Every command line the launcher has received, newest first.
class CommandLinePanel : public QWidget
{
    Q_OBJECT

public:
    explicit CommandLinePanel(QWidget *parent = nullptr);

    void addCommandLine(const QString &displayText);

private:
    QListWidget *m_list = nullptr;
};

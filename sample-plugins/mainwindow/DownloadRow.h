#pragma once

#include <QWidget>

// The running download: what it is and how far it has come.
class DownloadRow : public QWidget
{
    Q_OBJECT

public:
    explicit DownloadRow(QWidget *parent = nullptr);
};

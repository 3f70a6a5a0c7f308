/*
 * Lays out a label beside a thin progress bar; the constructor sets the label's text and the bar's
 * value, 42 of 100.
 */
#include "DownloadRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

DownloadRow::DownloadRow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DownloadRow"));
    // Needed for a style sheet to paint the background of a QWidget subclass.
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 12, 24, 12);

    auto *label = new QLabel(tr("Downloading Star Harbor"), this);
    label->setObjectName(QStringLiteral("DownloadLabel"));
    layout->addWidget(label);

    auto *progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("DownloadProgress"));
    progress->setRange(0, 100);
    progress->setValue(42);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    // The stretch of 1 gives the bar the width the label leaves over.
    layout->addWidget(progress, 1);
}

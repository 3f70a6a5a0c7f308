#pragma once

#include <QVariantList>
#include <QWidget>

// Tells the player which plugins safe start keeps off at this start, in which
// call each stopped the launcher and why, and offers "Try it again": the
// plugin is then loaded again at the next start.
class KeptOffNotice : public QWidget
{
    Q_OBJECT

public:
    explicit KeptOffNotice(const QVariantList &keptOff, QWidget *parent = nullptr);

    // One line for a kept-off entry, also for Help > About.
    static QString describe(const QVariantMap &entry);
};

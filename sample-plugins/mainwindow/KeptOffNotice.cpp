/*
 * Builds a row of text and a "Try it again" button for each kept-off entry, read from a map by the
 * keys library, call and cause. The constructor words a row through describe(), and a click hands
 * the row's library path to KeptOffPlugins and writes the outcome over the row's text.
 */
#include "KeptOffNotice.h"

#include <olauncher/KeptOffPlugins.h>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

KeptOffNotice::KeptOffNotice(const QVariantList &keptOff, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KeptOffNotice"));
    auto *layout = new QVBoxLayout(this);
    for (const QVariant &item : keptOff) {
        const QVariantMap entry = item.toMap();
        const QString library = entry.value(QStringLiteral("library")).toString();
        auto *row = new QHBoxLayout;
        auto *text = new QLabel(describe(entry), this);
        text->setObjectName(QStringLiteral("KeptOffText"));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        auto *tryAgain = new QPushButton(tr("Try it again"), this);
        tryAgain->setObjectName(QStringLiteral("TryAgain"));
        row->addWidget(tryAgain);
        layout->addLayout(row);
        qInfo().noquote() << "[WINDOW] kept off:" << text->text();

        // library is captured by value because the entry it came from lives for one pass of the
        // loop. The button stays disabled after either outcome, so a row asks once.
        connect(tryAgain, &QPushButton::clicked, this, [text, tryAgain, library] {
            tryAgain->setEnabled(false);
            if (KeptOffPlugins::tryAgain(library)) {
                text->setText(tr("%1 will be loaded again at the next start.")
                                  .arg(QFileInfo(library).fileName()));
                qInfo().noquote() << "[WINDOW] tried again at the next start:" << library;
            } else {
                text->setText(tr("%1 could not be set to load again; see the launcher's guide.")
                                  .arg(QFileInfo(library).fileName()));
            }
        });
    }
}

QString KeptOffNotice::describe(const QVariantMap &entry)
{
    const QString file = QFileInfo(entry.value(QStringLiteral("library")).toString()).fileName();
    const QString call = entry.value(QStringLiteral("call")).toString();
    const QString cause = entry.value(QStringLiteral("cause")).toString();
    // An entry without a call gets a sentence with the file and cause alone. Both values go into
    // one arg() call, so a %1 within a file name is not replaced in turn.
    if (call.isEmpty())
        return tr("The plugin %1 is kept off: its own code stopped the launcher (%2).")
            .arg(file, cause);
    return tr("The plugin %1 is kept off: it stopped the launcher in its %2 call (%3).")
        .arg(file, call, cause);
}

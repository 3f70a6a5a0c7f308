/*
 * Turns a game's name, image path and icon name into a QIcon that paints its cover when a size is
 * asked for. coverIcon() reads the image and looks up the icon once, up front, and hands both to a
 * CoverEngine, which keeps them for later painting. Both pixmap() and paint() end in draw(), which
 * takes the image, the icon or the initial, in that order. A null image or icon is therefore the
 * normal way to say "try the next one".
 */
#include "CoverIcon.h"

#include <QFileInfo>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QColor cardColour(0x3E, 0x40, 0x61);

// Icons that are neither in the theme nor a path may be in a pixmaps folder.
QIcon iconFromPixmapsFolders(const QString &name)
{
    // The suffix counts before the folder: an .svg in any of the data folders wins over a .png in
    // the first.
    for (const char *suffix : {".svg", ".png", ".xpm"}) {
        const QString found =
            QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                   QStringLiteral("pixmaps/") + name + QString::fromLatin1(suffix));
        if (!found.isEmpty())
            return QIcon(found);
    }
    return QIcon();
}

QIcon sourceIcon(const QString &icon)
{
    if (icon.isEmpty())
        return QIcon();
    // An absolute path does not fall back to the theme or the pixmaps folders; if the file is
    // missing, the null icon leads to the initial.
    if (QFileInfo(icon).isAbsolute())
        return QFileInfo::exists(icon) ? QIcon(icon) : QIcon();
    const QIcon themed = QIcon::fromTheme(icon);
    return themed.isNull() ? iconFromPixmapsFolders(icon) : themed;
}

class CoverEngine : public QIconEngine
{
public:
    CoverEngine(const QString &name, const QImage &image, const QIcon &icon)
        : m_name(name)
        , m_image(image)
        , m_icon(icon)
    {}

    QIconEngine *clone() const override { return new CoverEngine(m_name, m_image, m_icon); }

    // Any size is granted, since the card is drawn to fit and not picked from stored pixmaps.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        draw(&painter, QRect(QPoint(), size), 1.0, mode, state);
        return pixmap;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // For a 100 by 150 rectangle at a ratio of 1.5 the pixmap gets 150 by 225 device pixels,
        // and still covers 100 by 150 on the target.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pixmap(rect.size() * ratio);
        pixmap.fill(Qt::transparent);
        {
            QPainter inner(&pixmap);
            draw(&inner, QRect(QPoint(), pixmap.size()), ratio, mode, state);
        }
        // Set only after the inner painter has ended: set earlier, it would make that painter
        // scale draw()'s device pixels a second time.
        pixmap.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), pixmap);
    }

private:
    // Everything in device pixels; ratio only scales the fixed sizes.
    void draw(QPainter *painter, const QRect &rect, qreal ratio, QIcon::Mode mode,
              QIcon::State state) const
    {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath card;
        card.addRoundedRect(rect, 6 * ratio, 6 * ratio);
        painter->fillPath(card, cardColour);
        painter->setClipPath(card);

        if (!m_image.isNull()) {
            // A chosen image fills the card, cropped rather than stretched.
            const QSize scaled = m_image.size().scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
            // A 400 by 200 image on a 100 by 150 card is scaled to 300 by 150; about 100 pixels on
            // each side then fall outside the card.
            const QImage image =
                m_image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            painter->drawImage(rect.center() - image.rect().center(), image);
        } else if (!m_icon.isNull()) {
            const int side = int(std::min(rect.width(), rect.height()) * 0.6);
            // Untinted when the tile is selected: the tile's frame says so.
            const QPixmap icon =
                m_icon.pixmap(QSize(side, side),
                              mode == QIcon::Disabled ? QIcon::Disabled : QIcon::Normal, state);
            QSize shown = icon.size().scaled(QSize(side, side), Qt::KeepAspectRatio);
            // A small icon is enlarged by whole steps, pixel for pixel, not
            // smoothed into a blur.
            if (!icon.isNull() && icon.width() < side / 2) {
                // With a side of 90, a 32 pixel icon is drawn at 90 / 32 = 2 steps, so 64 pixels
                // wide. A 48 pixel icon is not below 45 and is smoothed up to 90 instead.
                const int steps = std::max(1, side / std::max(icon.width(), icon.height()));
                shown = icon.size() * steps;
                painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
            }
            painter->drawPixmap(
                QRect(rect.center() - QPoint(shown.width(), shown.height()) / 2, shown), icon);
        } else {
            QFont font = painter->font();
            // A height below three pixels would give 0, which setPixelSize() does not accept.
            font.setPixelSize(std::max(1, rect.height() / 3));
            font.setBold(true);
            painter->setFont(font);
            painter->setPen(Qt::white);
            painter->drawText(rect, Qt::AlignCenter, m_name.left(1).toUpper());
        }
    }

    QString m_name;
    QImage m_image;
    QIcon m_icon;
};

QImage coverImage(const QString &path)
{
    if (path.isEmpty())
        return QImage();
    QImageReader reader(path);
    // Applies the orientation stored in the image file, so a photo taken sideways stands upright.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

QIcon coverIcon(const Game &game)
{
    // The QIcon owns the engine and deletes it.
    return QIcon(new CoverEngine(game.name, coverImage(game.cover), sourceIcon(game.icon)));
}

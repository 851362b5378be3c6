/*
 * Loads skin pictures, taking the 200 % file on dense screens when it exists, and stretches them
 * without changing their density or blending pixels.
 */
#include "chrome/skin_pictures.h"

#include <QFile>
#include <QGuiApplication>

namespace kvrns::chrome {

QPixmap skinPicture(const QString& path, qreal devicePixelRatio)
{
    if (devicePixelRatio > 1.0 && path.endsWith(QLatin1String(".png"))) {
        const QString dense = path.chopped(4) + QStringLiteral("@2x.png");
        if (QFile::exists(dense)) {
            QPixmap picture(dense);
            picture.setDevicePixelRatio(2.0);
            return picture;
        }
    }
    return QPixmap(path);
}

QPixmap skinPicture(const QString& path)
{
    // With no QGuiApplication yet, the ratio 1 gives the 100 % picture.
    return skinPicture(path, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
}

QSize logicalSize(const QPixmap& picture)
{
    return picture.deviceIndependentSize().toSize();
}

QPixmap stretchedTo(const QPixmap& picture, QSize size)
{
    if (picture.isNull() || logicalSize(picture) == size) return picture;
    const qreal ratio = picture.devicePixelRatio();
    // scaled works in device pixels. A logical size of 100×50 at ratio 2 becomes 200×100 pixels,
    // and the restored ratio keeps it 100×50 logically.
    QPixmap stretched = picture.scaled(size * ratio, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    stretched.setDevicePixelRatio(ratio);
    return stretched;
}

}  // namespace kvrns::chrome

// Skin pictures from the program's resources, at the screen's density. Every
// picture exists as a 100 % set (name.png) and a 200 % set (name@2x.png) of
// twice the pixels; a picture's logical size is the same in both.
#pragma once

#include <QPixmap>
#include <QString>

namespace kvrns::chrome {

// `path` names the 100 % picture, e.g. ":/assets/dashboard/skin.png". Above a
// device pixel ratio of 1 the 200 % picture comes back (with ratio 2), and
// Qt scales it to the screen's ratio when it is drawn; without one the 100 %
// picture does.
QPixmap skinPicture(const QString& path, qreal devicePixelRatio);

// The same for the densest screen of the desktop.
QPixmap skinPicture(const QString& path);

// A picture's size in the windows' coordinates, whatever its density.
QSize logicalSize(const QPixmap& picture);

// The picture stretched to `size` in the windows' coordinates, at its own
// density. Pixels are repeated or dropped, never blended, so the key colour
// stays exact.
QPixmap stretchedTo(const QPixmap& picture, QSize size);

}  // namespace kvrns::chrome

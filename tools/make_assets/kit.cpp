/*
 * Builds and post-processes skin pictures. Canvases carry their density as the device pixel ratio,
 * so painting uses 100 % coordinates while the pixel passes walk raw device pixels. A shape
 * becomes a hard-edged grayscale mask, which brush, keyOutside and clearOutside test per pixel to
 * choose what to change. Texture comes from an integer hash of position and seed, so every run
 * gives identical output. The helpers that take a painter save and restore its state around their
 * work.
 */
#include "kit.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace kvrns::assets {

// Sizes the buffer in device pixels, rounded: width 20 at scale 2 gives 40, at 1.5 gives 30. Its
// contents start undefined, so both callers fill it.
static QImage canvas(int width, int height, double scale)
{
    QImage image(int(std::lround(width * scale)), int(std::lround(height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    return image;
}

QImage opaqueCanvas(int width, int height, double scale)
{
    QImage image = canvas(width, height, scale);
    image.fill(QColor::fromRgba(kKey));
    return image;
}

QImage clearCanvas(int width, int height, double scale)
{
    QImage image = canvas(width, height, scale);
    image.fill(Qt::transparent);
    return image;
}

// Mixes coordinates and seed with multiplies and xor-shifts; unsigned arithmetic wraps, so
// negative coordinates passed in by noise also hash deterministically.
static std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

double noise(int x, int y, std::uint32_t seed)
{
    // Maps the low 16 bits linearly onto [-1, 1]: 0 gives -1 and 65535 gives exactly 1.
    return double(hash(std::uint32_t(x), std::uint32_t(y), seed) & 0xffffu) / 32767.5 - 1.0;
}

// Smooth value noise along one row: long streaks, as left by a brushing pad.
static double streak(double x, int y, double length, std::uint32_t seed)
{
    // Smoothstep between hash values at whole multiples of length: for x = 50 and length 37, f is
    // about 0.351 and s about 0.283, so the result lies 28 % of the way from noise(1) to noise(2).
    const double u = x / length;
    const double i = std::floor(u);
    const double f = u - i;
    const double s = f * f * (3.0 - 2.0 * f);
    const double a = noise(int(i), y, seed);
    const double b = noise(int(i) + 1, y, seed);
    return a + (b - a) * s;
}

// The mask shares the image's pixel size and device pixel ratio, so the shape's 100 % coordinates
// land on the same device pixels; with anti-aliasing off each byte is either 0 or 255, which the
// `== 0` tests rely on.
static QImage coverage(const QImage& image, const QPainterPath& shape)
{
    QImage mask(image.size(), QImage::Format_Grayscale8);
    mask.setDevicePixelRatio(image.devicePixelRatio());
    mask.fill(0);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(shape, Qt::white);
    p.end();
    return mask;
}

void brush(QImage& image, const QPainterPath& shape, double strength, std::uint32_t seed)
{
    // An empty path means the whole image: no mask is built and `inside` stays null, which skips
    // the coverage test.
    const bool whole = shape.isEmpty();
    const QImage mask = whole ? QImage() : coverage(image, shape);
    const double scale = image.devicePixelRatio();
    // The bounding box is in 100 % units, so it is scaled to device pixels and clipped to the
    // image to keep the loops in range.
    const QRect area = whole ? image.rect()
                             : QTransform::fromScale(scale, scale)
                                   .mapRect(shape.boundingRect())
                                   .toAlignedRect()
                                   .intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* inside = whole ? nullptr : mask.constScanLine(y);
        const double row = noise(0, y, seed + 7);
        for (int x = area.left(); x <= area.right(); ++x) {
            if (inside && inside[x] == 0) continue;
            // Streaks as long at 200 % as at 100 %; the grain is per pixel.
            const double v = 0.40 * row + 0.30 * streak(x, y, 37.0 * scale, seed) +
                             0.15 * streak(x, y, 9.0 * scale, seed + 3) + 0.15 * noise(x, y, seed + 11);
            // One row value shared by the whole row gives horizontal banding; the weights add up
            // to 1 and each term lies in [-1, 1], so d stays within plus or minus strength levels.
            const int d = int(std::lround(v * strength));
            const QRgb c = line[x];
            const int a = qAlpha(c);
            if (a == 0) continue;
            // Premultiplied pixels: scale the change with the alpha.
            const int da = d * a / 255;
            // Clamping each channel to [0, a] keeps it no larger than alpha; for d = 10 and alpha
            // 128 the change is 5.
            line[x] = qRgba(std::clamp(qRed(c) + da, 0, a), std::clamp(qGreen(c) + da, 0, a),
                            std::clamp(qBlue(c) + da, 0, a), a);
        }
    }
}

void keyOutside(QImage& image, const QPainterPath& shape)
{
    const QImage mask = coverage(image, shape);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* inside = mask.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (inside[x] == 0) {
                line[x] = kKey;
                continue;
            }
            // The face itself must be opaque (anything see-through would let
            // the window's key colour show) and must never hit the key colour
            // by chance, which would punch a stray hole.
            QRgb c = line[x] | 0xff000000u;
            // One level less red and green gives a yellow that is not keyed.
            if (c == kKey) c = qRgb(254, 254, 0);
            line[x] = c;
        }
    }
}

void clearOutside(QImage& image, const QPainterPath& shape)
{
    const QImage mask = coverage(image, shape);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* inside = mask.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (inside[x] == 0) line[x] = 0;
        }
    }
}

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QLinearGradient vertical(const QRectF& rect, const QColor& top, const QColor& bottom)
{
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0.0, top);
    g.setColorAt(1.0, bottom);
    return g;
}

void bevel(QPainter& p, const QRectF& rect, double radius, const QColor& light, const QColor& dark, double width)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The light colour fades to a third of its alpha by 45 % and the dark one rises from a third
    // at 55 %, so the sides stay faint between a lit top and a dark bottom.
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0.0, light);
    g.setColorAt(0.45, QColor(light.red(), light.green(), light.blue(), light.alpha() / 3));
    g.setColorAt(0.55, QColor(dark.red(), dark.green(), dark.blue(), dark.alpha() / 3));
    g.setColorAt(1.0, dark);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(g), width));
    // The stroke is centred on the path, so insetting by half the pen width keeps it inside rect;
    // width 1 and radius 7 give an inset of 0.5 and radius 6.5.
    const double h = width / 2.0;
    p.drawRoundedRect(rect.adjusted(h, h, -h, -h), std::max(0.0, radius - h), std::max(0.0, radius - h));
    p.restore();
}

void innerShadow(QPainter& p, const QRectF& rect, double radius, int depth, int alpha)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(roundedRect(rect, radius));
    for (int i = 0; i < depth; ++i) {
        // Alpha falls with the square of t: depth 4 and alpha 160 give 160, 90, 40 and 10.
        const double t = 1.0 - double(i) / depth;
        p.setPen(QPen(QColor(0, 0, 0, int(alpha * t * t)), 1.0));
        p.setBrush(Qt::NoBrush);
        // Each outline steps down a pixel and reaches 1.5 past the sides and 8 below, so inside
        // the clip only its top edge and corners show.
        const QRectF r = rect.adjusted(0.5 - 2, i + 0.5, -0.5 + 2, 8);
        p.drawRoundedRect(r, radius, radius);
    }
    p.restore();
}

void screw(QPainter& p, const QPointF& centre, double radius, double slotAngle)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Countersink: a dark ring with a lit lower lip.
    p.setPen(Qt::NoPen);
    // Each disc covers the last: a dark ring, a faint light disc 0.8 lower, then a darker disc
    // that leaves only the light one's lower lip showing.
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawEllipse(centre, radius + 1.6, radius + 1.6);
    p.setBrush(QColor(255, 255, 255, 22));
    p.drawEllipse(centre + QPointF(0, 0.8), radius + 1.2, radius + 1.2);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawEllipse(centre, radius + 0.6, radius + 0.6);

    QRadialGradient head(centre + QPointF(-radius * 0.35, -radius * 0.45), radius * 1.5);
    head.setColorAt(0.0, QColor(214, 218, 224));
    head.setColorAt(0.45, QColor(140, 146, 155));
    head.setColorAt(1.0, QColor(58, 62, 70));
    p.setBrush(head);
    p.drawEllipse(centre, radius, radius);

    // Cross recess.
    p.translate(centre);
    p.rotate(slotAngle);
    const double arm = radius * 0.62;
    // The slot is at least one unit wide; radius 4 gives arms reaching 2.48 either side and a slot
    // about 1.04 wide.
    const double w = std::max(1.0, radius * 0.26);
    // Each pass draws a faint light slot 0.5 lower, the dark slot over it, then turns 90 degrees
    // for the second arm.
    for (int i = 0; i < 2; ++i) {
        p.setBrush(QColor(255, 255, 255, 70));
        p.drawRoundedRect(QRectF(-arm, -w / 2 + 0.5, 2 * arm, w), w / 2, w / 2);
        p.setBrush(QColor(24, 26, 30));
        p.drawRoundedRect(QRectF(-arm, -w / 2, 2 * arm, w), w / 2, w / 2);
        p.rotate(90);
    }
    p.restore();
}

QFont typeface(const QString& family, double pixelSize, bool bold, double letterSpacing)
{
    QFont font(family);
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    if (letterSpacing != 0.0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

void engrave(QPainter& p, const QRectF& rect, int flags, const QString& text, const QColor& ink,
             const QColor& highlight)
{
    p.save();
    p.setPen(highlight);
    // The highlight is drawn first, one unit lower, so the ink covers all of it except a thin
    // lower edge.
    p.drawText(rect.translated(0, 1), flags, text);
    p.setPen(ink);
    p.drawText(rect, flags, text);
    p.restore();
}

}  // namespace kvrns::assets

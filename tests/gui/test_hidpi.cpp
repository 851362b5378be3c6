// The windows on a scaled desktop, offscreen. CTest runs this at
// QT_SCALE_FACTOR 2, 1.5 and 1.25: windows keep their layout in the desktop's
// coordinates and draw from pictures at the screen's density, not from the
// 100 % pictures blown up.
#include <QDirIterator>
#include <QGuiApplication>
#include <QImageReader>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "chrome/picture_label.h"
#include "chrome/skin_pictures.h"
#include "dashboard/gauge_art.h"
#include "dashboard/gauge_view.h"
#include "support/dashboard_rig.h"
#include "support/needle_screen.h"
#include "support/temp_dir.h"

using namespace kvrns;
using namespace kvrns::dashboard;

namespace {

// Channels of the worst pixel and the share of pixels more than `tolerance`
// levels apart; the images must have the same size.
struct Difference {
    int worst = 0;
    double shareAbove = 0.0;
};

Difference compare(const QImage& a, const QImage& b, int tolerance)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    Difference d;
    long above = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            const int most =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            d.worst = std::max(d.worst, most);
            if (most > tolerance) ++above;
        }
    d.shareAbove = double(above) / (double(x.width()) * x.height());
    return d;
}

// Every pixel's 2 x 2 block averaged: a 200 % picture seen at 100 %.
QImage halved(const QImage& image)
{
    const QImage in = image.convertToFormat(QImage::Format_RGB32);
    QImage out(in.width() / 2, in.height() / 2, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                const QRgb p = in.pixel(2 * x + k % 2, 2 * y + k / 2);
                r += qRed(p), g += qGreen(p), b += qBlue(p);
            }
            out.setPixel(x, y, qRgb((r + 2) / 4, (g + 2) / 4, (b + 2) / 4));
        }
    return out;
}

}  // namespace

class TestHiDpi : public QObject {
    Q_OBJECT
private slots:
    void everyPictureHasATwiceAsDenseTwin();
    void aDenseDialDrawsTheSameDial();
    void theDashboardKeepsItsLayoutAndDrawsAtTheScreensDensity();
    void theNeedlesAreDrawnAtTheLiveRatio();
};

void TestHiDpi::everyPictureHasATwiceAsDenseTwin()
{
    int pictures = 0;
    QDirIterator it(QStringLiteral(":/assets"), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("@2x.png")) || path.contains(QLatin1String("/icons/"))) continue;
        ++pictures;
        const QSize plain = QImageReader(path).size();
        const QString twin = path.chopped(4) + QStringLiteral("@2x.png");
        QVERIFY2(QFile::exists(twin), qPrintable(twin + QStringLiteral(" is missing")));
        QCOMPARE(QImageReader(twin).size(), plain * 2);
        const QPixmap dense = chrome::skinPicture(path, 2.0);
        QCOMPARE(dense.devicePixelRatio(), 2.0);
        QCOMPARE(chrome::logicalSize(dense), plain);
        QCOMPARE(chrome::skinPicture(path, 1.0).size(), plain);
    }
    QVERIFY(pictures > 50);
}

// The dial drawn at 200 %, seen at 100 %, is the 100 % dial: the scale,
// needle and well sit in the same places at every density.
void TestHiDpi::aDenseDialDrawsTheSameDial()
{
    const struct {
        GaugeKind kind;
        int value;
    } dials[] = {
        {GaugeKind::Power, 0}, {GaugeKind::Power, 87}, {GaugeKind::Efficiency, 92}, {GaugeKind::Temperature, 120}};
    for (const auto& dial : dials) {
        const QImage plain = gaugeFrame(dial.kind, dial.value);
        const QImage dense = gaugeFrame(dial.kind, dial.value, 2.0);
        QCOMPARE(dense.size(), kGaugeSize * 2);
        QCOMPARE(dense.devicePixelRatio(), 2.0);
        // Edges and text land on other pixels; a needle or arc out of
        // place differs by far more than this.
        const Difference d = compare(halved(dense), plain, 40);
        QVERIFY2(d.shareAbove < 0.01, qPrintable(QStringLiteral("%1 of the pixels differ").arg(d.shareAbove)));
        const QImage fractional = gaugeFrame(dial.kind, dial.value, 1.25);
        QCOMPARE(fractional.size(), QSize(296, 174));
    }
}

void TestHiDpi::theDashboardKeepsItsLayoutAndDrawsAtTheScreensDensity()
{
    const qreal ratio = qGuiApp->devicePixelRatio();
    QVERIFY2(ratio > 1.0, "run with QT_SCALE_FACTOR above 1");
    test::Rig rig(test::script(test::readFile(KVRNS_TEST_DATA "/status.script")));
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    QCOMPARE(rig.window->size(), QSize(995, 712));

    const QImage shot = rig.window->grab().toImage();
    QCOMPARE(shot.size(), (QSizeF(995, 712) * ratio).toSize());
    // The title picture at the screen's density: at 200 % exactly the dense
    // picture's pixels, elsewhere close to it scaled (never to the 100 %
    // picture blown up).
    auto* title = rig.window->findChild<chrome::PictureLabel*>(QStringLiteral("picTitleBar"));
    QVERIFY(title);
    const QRect place = QRectF(QRectF(title->geometry()).topLeft() * ratio, QSizeF(title->size()) * ratio).toRect();
    const QImage dense = QImage(QStringLiteral(":/assets/dashboard/title@2x.png"))
                             .scaled(place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage blownUp = QImage(QStringLiteral(":/assets/dashboard/title.png"))
                               .scaled(place.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const Difference fromDense = compare(shot.copy(place), dense, 24);
    const Difference fromPlain = compare(shot.copy(place), blownUp, 24);
    if (ratio == 2.0) QCOMPARE(fromDense.worst, 0);
    QVERIFY2(fromDense.shareAbove < fromPlain.shareAbove / 4,
             qPrintable(QStringLiteral("%1 of the title's pixels differ from the dense picture, %2 from the plain one")
                            .arg(fromDense.shareAbove)
                            .arg(fromPlain.shareAbove)));
}

// The frame's pixels are the screen's pixels at any ratio, step by step as
// the running dashboard paints them.
void TestHiDpi::theNeedlesAreDrawnAtTheLiveRatio()
{
    test::Rig rig(test::script(test::readFile(KVRNS_TEST_DATA "/status.script")));
    const QString fault = test::everyNeedleStepReachesTheScreen(rig);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(rig.window->findChild<GaugeView*>(QStringLiteral("QLabel1"))->shownPosition(), 39);
}

QTEST_MAIN(TestHiDpi)
#include "test_hidpi.moc"

// Checks the dashboard's dials as the window system was given them, not as a
// fresh paint would draw them: a needle step whose paint never reached the
// screen, or reached only part of it, shows there as a stale dial.
#pragma once

#include <QString>
#include <QTest>
#include <QTimer>
#include <utility>

#include "dashboard/dashboard_window.h"
#include "dashboard/gauge_art.h"
#include "dashboard/gauge_view.h"
#include "support/dashboard_rig.h"

namespace kvrns::test {

// The first pixel where the dial on screen differs from the frame for its
// position, the readout well (under the digits) left out; empty if none.
inline QString dialDiffersFromItsFrame(dashboard::GaugeView* view, dashboard::GaugeKind kind)
{
    const QImage shot = shownOnScreen(view);
    if (shot.isNull()) return QStringLiteral("the window's pixels cannot be read");
    const qreal ratio = view->devicePixelRatioF();
    const QImage frame = dashboard::gaugeFrame(kind, view->shownPosition(), ratio)
                             .convertToFormat(QImage::Format_RGB32)
                             .scaled(shot.size());
    const QRectF well = dashboard::kGaugeReadoutArea;
    const QRect digits = QRectF(well.topLeft() * ratio, well.size() * ratio).toAlignedRect().adjusted(-1, -1, 1, 1);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (!digits.contains(x, y) && shot.pixel(x, y) != frame.pixel(x, y))
                return QStringLiteral("at position %1 the screen shows (%2, %3) as #%4, the frame as #%5")
                    .arg(view->shownPosition())
                    .arg(x)
                    .arg(y)
                    .arg(shot.pixel(x, y) & 0xffffff, 6, 16, QLatin1Char('0'))
                    .arg(frame.pixel(x, y) & 0xffffff, 6, 16, QLatin1Char('0'));
    return {};
}

// Shows the rig's dashboard and runs one cycle; then, its needle clock
// stopped, steps power and temperature to their targets one step at a time,
// each step painted as the running dashboard paints it, and checks both
// dials on screen after every step; the first fault found, or empty.
inline QString everyNeedleStepReachesTheScreen(Rig& rig)
{
    rig.window->show();
    if (!QTest::qWaitForWindowExposed(rig.window.get())) return QStringLiteral("the dashboard was never shown");
    if (!rig.cycle()) return QStringLiteral("no cycle was reported");
    dashboard::DashboardWindow& window = *rig.window;
    window.needleClock()->stop();
    using dashboard::Gauge;
    using dashboard::GaugeKind;
    auto* power = window.findChild<dashboard::GaugeView*>(QStringLiteral("QLabel1"));
    auto* temperature = window.findChild<dashboard::GaugeView*>(QStringLiteral("QLabel3"));
    int steps = 0;
    while (window.gauges().position(Gauge::Power) != window.gauges().target(Gauge::Power) ||
           window.gauges().position(Gauge::Temperature) != window.gauges().target(Gauge::Temperature)) {
        window.stepPowerAndTemperature();
        if (++steps > 200) return QStringLiteral("the needles never arrive");
        for (const auto& [view, kind] : {std::pair{power, GaugeKind::Power}, {temperature, GaugeKind::Temperature}})
            if (QString fault = dialDiffersFromItsFrame(view, kind); !fault.isEmpty()) return fault;
    }
    return steps == 0 ? QStringLiteral("no needle moved") : QString();
}

}  // namespace kvrns::test

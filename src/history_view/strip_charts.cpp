#include "history_view/strip_charts.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "history_view/chart_scale.h"

namespace kvrns::history_view {
namespace {

// The dashboard's graphite and accent.
const QColor kPanel(31, 34, 40);
const QColor kPlot(20, 22, 26);
const QColor kGrid(52, 57, 66);
const QColor kText(214, 218, 224);
const QColor kDimText(150, 156, 166);
const QColor kMarker(240, 44, 36);
const QColor kReadout(12, 14, 17);

constexpr int kSwatch = 11;  // a series' colour square and the space after it
constexpr int kReadoutSpacing = 10;
// Marks nearer than this become one with its count beside it: room for the
// mark and a two-digit count before the next; longer counts widen it.
constexpr double kMarkGap = 30;
constexpr double kMarkHalf = 5;  // half a mark's width

constexpr int kLeft = 70;  // room for the scale
constexpr int kRight = 12;
constexpr int kTitle = 18;  // the strip's title above its plot
constexpr int kAxis = 13;   // the time labels below it
constexpr int kGap = 8;
constexpr int kFoot = 16;  // the pointer's time, below the last strip's axis

// The small print of the axes, legends and counts.
QFont smallFont(QFont font)
{
    font.setPixelSize(11);
    return font;
}

// The room a group's count takes beside its mark; none for a lone mark.
// The spacing of the marks and their painting both go by it.
int countWidth(const QFontMetrics& metrics, int count)
{
    return count > 1 ? metrics.horizontalAdvance(QString::number(count)) + 3 : 0;
}

QString valueText(double value)
{
    return QString::number(value, 'f', std::abs(value) >= 100 ? 0 : 2);
}

}  // namespace

history::ReadingSet chartedReadings(const std::vector<ChartLayout>& charts)
{
    history::ReadingSet wanted;
    for (const auto& chart : charts)
        for (const auto& series : chart.series) wanted.set(series.reading);
    return wanted;
}

StripCharts::StripCharts(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(640, 6 * 70);
}

void StripCharts::setCharts(std::vector<ChartLayout> charts)
{
    charts_ = std::move(charts);
    update();
}

void StripCharts::setData(std::int64_t fromMs, std::int64_t toMs, std::vector<history::Span> spans,
                          std::vector<history::StoredWarning> raised)
{
    fromMs_ = fromMs;
    toMs_ = std::max(toMs, fromMs + 1);
    spans_ = std::move(spans);
    raised_ = std::move(raised);
    if (pointerX_ >= 0) updatePointer(pointerX_);
    update();
}

int StripCharts::plotWidth() const
{
    return std::max(1, width() - kLeft - kRight);
}

QRect StripCharts::stripRect(int index) const
{
    const int count = std::max<int>(1, int(charts_.size()));
    const int height = (this->height() - kGap - kFoot) / count;
    return QRect(0, kGap + index * height, width(), height);
}

QRect StripCharts::plotRect(int index) const
{
    const QRect strip = stripRect(index);
    return QRect(kLeft, strip.top() + kTitle, plotWidth(), strip.height() - kTitle - kAxis - kGap);
}

double StripCharts::xOf(std::int64_t timeMs, const QRect& plot) const
{
    return plot.left() + double(timeMs - fromMs_) / double(toMs_ - fromMs_) * plot.width();
}

const history::Span* StripCharts::spanAt(std::int64_t timeMs) const
{
    // The span that holds the time, else the nearest before it.
    auto after = std::upper_bound(spans_.begin(), spans_.end(), timeMs,
                                  [](std::int64_t t, const history::Span& s) { return t < s.startMs; });
    if (after == spans_.begin()) return nullptr;
    const history::Span& span = *std::prev(after);
    // A reading holds until the next cycle, a second or so later.
    const std::int64_t reach =
        std::max<std::int64_t>({span.endMs - span.startMs, (toMs_ - fromMs_) / plotWidth(), 1500});
    return timeMs - span.startMs <= reach ? &span : nullptr;
}

void StripCharts::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kPanel);
    // One time axis for every strip: they share the range and the width.
    const auto times = timeTicks(fromMs_, toMs_, std::max(2, plotWidth() / 90));
    for (int i = 0; i < int(charts_.size()); ++i) paintStrip(painter, i, times);
    if (pointerX_ >= 0 && pointerMs_) {
        painter.setPen(QPen(QColor(255, 255, 255, 110), 1));
        painter.drawLine(pointerX_, kGap, pointerX_, height());
        // The pointer's time at its foot, kept inside the widget.
        const QString time =
            QDateTime::fromMSecsSinceEpoch(*pointerMs_).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const int w = painter.fontMetrics().horizontalAdvance(time) + 10;
        const QRect box(std::clamp(pointerX_ - w / 2, 0, width() - w), height() - 16, w, 16);
        painter.fillRect(box, QColor(0, 133, 219));
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, time);
    }
}

void StripCharts::paintStrip(QPainter& painter, int index, const std::vector<TimeTick>& times)
{
    const ChartLayout& chart = charts_[std::size_t(index)];
    const QRect strip = stripRect(index);
    const QRect plot = plotRect(index);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(plot, kPlot);

    // The scale: round ticks fitted to every value drawn and the warning
    // points near them; nothing charted here can be negative.
    ScaleInput input;
    for (const auto& span : spans_)
        for (const auto& series : chart.series) {
            if (const auto& low = span.min[series.reading])
                input.dataLow = std::min(input.dataLow.value_or(series.plotted(*low)), series.plotted(*low));
            if (const auto& high = span.max[series.reading])
                input.dataHigh = std::max(input.dataHigh.value_or(series.plotted(*high)), series.plotted(*high));
        }
    for (const auto& series : chart.series) {
        if (series.warningPoint) input.warningPoints.push_back(series.plotted(*series.warningPoint));
        // A deviation goes both ways.
        if (series.nominal) input.nonNegative = false;
    }
    const QString scaleUnit = chart.scaleUnit.isEmpty() ? chart.unit : chart.scaleUnit;
    input.mostTicks = std::clamp(plot.height() / 22 + 1, 2, 6);
    const ValueScale scale = fittedScale(input);
    const double low = scale.low, high = scale.high;
    const auto yOf = [&](double v) { return plot.bottom() - (v - low) / (high - low) * plot.height(); };

    painter.setFont(smallFont(painter.font()));
    painter.setPen(kText);
    QString title = chart.title + QStringLiteral(" (") + scaleUnit + QLatin1Char(')');
    painter.drawText(QRect(kLeft, strip.top(), plot.width(), kTitle), Qt::AlignLeft | Qt::AlignVCenter, title);
    for (const double v : scale.ticks) {
        const int y = int(yOf(v));
        painter.setPen(kGrid);
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(kDimText);
        painter.drawText(QRect(0, y - 7, kLeft - 6, 14), Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromStdString(tickText(v, scale.step)) + QLatin1Char(' ') + scaleUnit);
    }
    // The time axis: a light line at each round time, its label beneath.
    for (const auto& tick : times) {
        const int x = int(xOf(tick.ms, plot));
        painter.setPen(kGrid);
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.setPen(kDimText);
        const QString label = QString::fromStdString(tick.label);
        const int w = painter.fontMetrics().horizontalAdvance(label);
        painter.drawText(QRect(std::clamp(x - w / 2, plot.left(), plot.right() - w), plot.bottom() + 1, w, kAxis),
                         Qt::AlignCenter, label);
    }
    if (spans_.empty()) {
        painter.setPen(kDimText);
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("no data yet"));
    }
    // Legend, right-aligned in the title row; the pointer's read-out, with
    // the same colours, takes the row while it shows.
    int legendRight = plot.right();
    const bool legend = chart.series.size() > 1 && !readoutRect(index);
    for (auto it = chart.series.rbegin(); it != chart.series.rend() && legend; ++it) {
        const int w = painter.fontMetrics().horizontalAdvance(it->name) + 16;
        painter.fillRect(QRect(legendRight - w, strip.top() + 6, 8, 8), it->colour);
        painter.setPen(kText);
        painter.drawText(QRect(legendRight - w + 11, strip.top(), w - 11, kTitle), Qt::AlignLeft | Qt::AlignVCenter,
                         it->name);
        legendRight -= w + 6;
    }

    painter.save();
    painter.setClipRect(plot);
    for (std::size_t i = 0; i < chart.series.size(); ++i) {
        const SeriesLayout& series = chart.series[i];
        if (series.warningPoint) {
            // Each series' dashes start a dash later than the one before,
            // so lines at one value alternate their colours instead of the
            // last hiding the others.
            QPen dashed(series.colour, 1, Qt::CustomDashLine);
            const double dash = 4;
            dashed.setDashPattern({dash, dash * double(std::max<std::size_t>(1, chart.series.size() - 1))});
            dashed.setDashOffset(dash * double(i));
            painter.setPen(dashed);
            const int y = int(yOf(series.plotted(*series.warningPoint)));
            painter.drawLine(plot.left(), y, plot.right(), y);
        }
        // Least to greatest per column, faint; the mean as a line that
        // breaks where nothing was stored.
        QColor band = series.colour;
        band.setAlpha(90);
        painter.setPen(band);
        QPainterPath mean;
        bool open = false;
        double lastX = -1;
        const double column = double(plot.width()) / double(toMs_ - fromMs_);
        for (const auto& span : spans_) {
            const auto& m = span.mean[series.reading];
            const double x = xOf(span.startMs, plot);
            if (!m) {
                open = false;
                continue;
            }
            painter.drawLine(QPointF(x, yOf(series.plotted(*span.min[series.reading]))),
                             QPointF(x, yOf(series.plotted(*span.max[series.reading]))));
            // A gap of more than a few columns is a gap, not a slope.
            const bool joined = open && (x - lastX) <= std::max(3.0, column * 6000.0);
            if (joined)
                mean.lineTo(x, yOf(series.plotted(*m)));
            else
                mean.moveTo(x, yOf(series.plotted(*m)));
            open = true;
            lastX = x;
        }
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(series.colour, 1.5));
        painter.drawPath(mean);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    if (chart.markers) {
        for (const auto& group : markGroups(index)) {
            const QPointF tip(group.x, plot.top() + 8);
            painter.setPen(Qt::NoPen);
            painter.setBrush(kMarker);
            painter.drawPolygon(
                QPolygonF({tip, QPointF(group.x - kMarkHalf, plot.top()), QPointF(group.x + kMarkHalf, plot.top())}));
            if (group.count > 1) {
                // On the plot's own ground, so a warning line at the top of
                // the scale never runs through the digits.
                const QRectF box(group.x + kMarkHalf, plot.top(), countWidth(painter.fontMetrics(), group.count), 11);
                painter.fillRect(box, kPlot);
                painter.setPen(kText);
                painter.drawText(box, Qt::AlignCenter, QString::number(group.count));
            }
        }
    }
    painter.restore();

    paintReadout(painter, index);
}

QStringList StripCharts::readoutValues(const ChartLayout& chart) const
{
    QStringList values;
    const history::Span* span = pointerMs_ ? spanAt(*pointerMs_) : nullptr;
    if (!span) return values;
    for (const auto& series : chart.series) {
        const auto& m = span->mean[series.reading];
        values << (chart.series.size() > 1 ? series.name + QLatin1Char(' ') : QString()) +
                      (m ? valueText(*m) + QLatin1Char(' ') + chart.unit : QStringLiteral("–"));
    }
    return values;
}

std::optional<QRect> StripCharts::readoutRect(int index) const
{
    if (pointerX_ < 0 || index < 0 || index >= int(charts_.size())) return std::nullopt;
    const QStringList values = readoutValues(charts_[std::size_t(index)]);
    if (values.isEmpty()) return std::nullopt;
    const QFontMetrics metrics(smallFont(font()));
    int width = 8;
    for (const QString& value : values) width += kSwatch + metrics.horizontalAdvance(value) + kReadoutSpacing;
    // In the strip's title row, beside the pointer: never over the curves.
    const QRect strip = stripRect(index);
    const QRect plot = plotRect(index);
    width = std::min(width, plot.width());
    return QRect(besidePointer(pointerX_, width, plot.left(), plot.right() + 1, 6), strip.top() + 1, width, kTitle - 2);
}

void StripCharts::paintReadout(QPainter& painter, int index)
{
    const auto box = readoutRect(index);
    if (!box) return;
    const ChartLayout& chart = charts_[std::size_t(index)];
    const QStringList values = readoutValues(chart);
    painter.fillRect(*box, kReadout);
    painter.setPen(QColor(0, 133, 219));
    painter.drawRect(box->adjusted(0, 0, -1, -1));
    int x = box->left() + 4;
    for (int i = 0; i < values.size(); ++i) {
        painter.fillRect(QRect(x, box->center().y() - 3, 7, 7), chart.series[std::size_t(i)].colour);
        x += kSwatch;
        const int w = painter.fontMetrics().horizontalAdvance(values[i]);
        painter.setPen(kText);
        painter.drawText(QRect(x, box->top(), std::min(w, box->right() - x), box->height()),
                         Qt::AlignLeft | Qt::AlignVCenter, values[i]);
        x += w + kReadoutSpacing;
    }
}

std::vector<MarkGroup> StripCharts::markGroups(int index) const
{
    const ChartLayout& chart = charts_[std::size_t(index)];
    if (!chart.markers) return {};
    const QRect plot = plotRect(index);
    std::vector<double> xs;
    for (const auto& raised : raised_)
        if (raised.warning.kind == *chart.markers) xs.push_back(xOf(raised.timeMs, plot));
    // A group's count must fit between its mark and the next: the more the
    // marks, the longer the counts, so the gap widens until the longest fits.
    const QFontMetrics metrics(smallFont(font()));
    std::vector<MarkGroup> groups;
    for (double gap = kMarkGap;;) {
        groups = groupMarks(xs, gap);
        int widest = 0;
        for (const auto& group : groups) widest = std::max(widest, countWidth(metrics, group.count));
        const double needed = kMarkHalf + widest + kMarkHalf + 1;
        if (needed <= gap) break;
        gap = needed;
    }
    // A count with no room before the plot's end, as at the live edge, is
    // added to the group before it rather than cut off.
    while (groups.size() > 1 &&
           groups.back().x + kMarkHalf + countWidth(metrics, groups.back().count) > plot.right() + 1) {
        groups[groups.size() - 2].count += groups.back().count;
        groups.pop_back();
    }
    return groups;
}

void StripCharts::updatePointer(int x)
{
    const QRect plot = plotRect(0);
    if (x < plot.left() || x > plot.right() || charts_.empty()) {
        pointerX_ = -1;
        pointerMs_.reset();
        pointerText_.clear();
        return;
    }
    pointerX_ = x;
    pointerMs_ = fromMs_ + std::int64_t(double(x - plot.left()) / plot.width() * double(toMs_ - fromMs_));
    QStringList lines{QDateTime::fromMSecsSinceEpoch(*pointerMs_).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
    const history::Span* span = spanAt(*pointerMs_);
    for (const auto& chart : charts_)
        for (const auto& series : chart.series) {
            const auto& m = span ? span->mean[series.reading] : std::optional<double>();
            lines << series.name + QStringLiteral(": ") +
                         (m ? valueText(*m) + QLatin1Char(' ') + chart.unit : QStringLiteral("–"));
        }
    pointerText_ = lines.join(QLatin1Char('\n'));
}

void StripCharts::mouseMoveEvent(QMouseEvent* event)
{
    updatePointer(int(event->position().x()));
    update();
}

void StripCharts::leaveEvent(QEvent*)
{
    updatePointer(-1);
    update();
}

}  // namespace kvrns::history_view

// The History window's strip charts: one strip per quantity, stacked, each
// with its series drawn per pixel column (least to greatest as a band, the
// mean as a line), its warning points as dashed lines and the warnings the
// cycles raised as markers; the pointer shows the values at its time.
#pragma once

#include <QColor>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

#include "history/history_store.h"
#include "history_view/chart_scale.h"

namespace kvrns::history_view {

enum class Chart { OutputPower, InputPower, Efficiency, Temperatures, RailCurrents, RailVoltages };
inline constexpr int kChartCount = 6;

struct SeriesLayout {
    std::size_t reading;  // index into the 19 telemetry values
    QString name;
    QColor colour;
    std::optional<double> warningPoint;  // drawn as a dashed line
    // Drawn as the deviation from this value in percent (rails of different
    // voltages on one scale, each a line of its own rather than a flat one);
    // the pointer still says the reading itself.
    std::optional<double> nominal{};

    double plotted(double value) const { return nominal ? (value - *nominal) / *nominal * 100.0 : value; }
};

struct ChartLayout {
    Chart chart;
    QString title;
    QString unit;
    std::vector<SeriesLayout> series;
    std::optional<warnings::WarningKind> markers;  // the warnings shown on this strip
    QString scaleUnit{};                           // the scale's, when it is not `unit` (deviations: "%")
};

// The readings the charts draw, for asking the file for no others.
history::ReadingSet chartedReadings(const std::vector<ChartLayout>& charts);

class StripCharts : public QWidget {
    Q_OBJECT
public:
    explicit StripCharts(QWidget* parent = nullptr);

    // The strips, top to bottom.
    void setCharts(std::vector<ChartLayout> charts);
    const std::vector<ChartLayout>& charts() const { return charts_; }

    // What to draw: the spans of [fromMs, toMs), one per pixel column or
    // finer, and the warnings raised in it.
    void setData(std::int64_t fromMs, std::int64_t toMs, std::vector<history::Span> spans,
                 std::vector<history::StoredWarning> raised);

    // The width of the plotting area in pixels: how many spans are worth
    // asking for.
    int plotWidth() const;

    // The values at the pointer's time, as the pointer shows them; empty
    // while the pointer is away.
    QString pointerText() const { return pointerText_; }
    std::optional<std::int64_t> pointerTime() const { return pointerMs_; }
    // Where a strip's read-out box is drawn while the pointer is over the
    // charts, and where its warning marks are.
    std::optional<QRect> readoutRect(int index) const;
    QRect plotArea(int index) const { return plotRect(index); }
    std::vector<MarkGroup> markGroups(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect stripRect(int index) const;
    QRect plotRect(int index) const;
    double xOf(std::int64_t timeMs, const QRect& plot) const;
    const history::Span* spanAt(std::int64_t timeMs) const;
    void paintStrip(QPainter& painter, int index, const std::vector<TimeTick>& times);
    void paintReadout(QPainter& painter, int index);
    QStringList readoutValues(const ChartLayout& chart) const;
    void updatePointer(int x);

    std::vector<ChartLayout> charts_;
    std::int64_t fromMs_ = 0;
    std::int64_t toMs_ = 1;
    std::vector<history::Span> spans_;
    std::vector<history::StoredWarning> raised_;
    std::optional<std::int64_t> pointerMs_;
    int pointerX_ = -1;
    QString pointerText_;
};

}  // namespace kvrns::history_view

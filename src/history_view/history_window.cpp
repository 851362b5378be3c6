/*
 * Shows the stored history in a top-level Qt window: strip charts over one of five ranges ending
 * now, energy totals for today, this week, this month and since reset, and buttons that save the
 * charts as a PNG or the range as a CSV. The store is opened read-only on a worker thread the
 * first time it is needed; until then reload draws an empty range, and the worker's result calls
 * reload again. Spans are fetched one per pixel column. cycleEnded, called after each polling
 * cycle, reloads only once a column's time has passed. Resetting the energy opens the file in Mark
 * mode on a worker.
 */
#include "history_view/history_window.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <ctime>
#include <fstream>

#include "history/history_csv.h"
#include "platform/local_time.h"
#include "protocol/telemetry.h"
#include "settings/settings.h"
#include "settings/usage.h"

namespace kvrns::history_view {
namespace {

constexpr std::int64_t kMinuteMs = 60000;
constexpr std::int64_t kDayMs = 24 * 60 * kMinuteMs;

const QColor kBlue(0, 133, 219), kGreen(46, 204, 113), kAmber(255, 176, 36), kOrange(255, 134, 56),
    kViolet(170, 120, 255);

// The rules style only the widget named HistoryContent and its children, not the window itself.
const char* const kStyle =
    "QWidget#HistoryContent { background: #23272e; }"
    "QLabel { color: #d6dae0; }"
    "QPushButton { color: #d6dae0; background: #2c3038; border: 1px solid #14161a; border-radius: 6px;"
    "  padding: 4px 12px; }"
    "QPushButton:hover { background: #363b45; }"
    "QPushButton:checked { background: #0085db; color: white; }";

// The CSV resolutions offered; 0 asks for every stored cycle. The millisecond value is the combo
// item's data that setCsvStep searches for.
const struct {
    const char* name;
    qint64 ms;
} kCsvSteps[] = {
    {"every cycle", 0}, {"10 s", 10000}, {"1 min", kMinuteMs}, {"5 min", 5 * kMinuteMs}, {"1 h", 60 * kMinuteMs}};

// The step a range's CSV starts with: every cycle up to a day, then steps
// that keep a file a spreadsheet opens.
qint64 defaultCsvStep(Range range)
{
    // Keeps the file a manageable size: a week per minute is 10,080 rows, and a month per five
    // minutes is 8,640.
    switch (range) {
        case Range::Week: return kMinuteMs;
        case Range::Month: return 5 * kMinuteMs;
        default: return 0;
    }
}

// Names a chart line's reading by the Telemetry field it comes from, through telemetryIndex.
std::size_t at(std::string Telemetry::*member)
{
    return telemetryIndex(member);
}

// mktime normalises the shifted day, so a shift of -2 on the 1st lands near the end of the
// previous month. tm_isdst -1 lets mktime decide whether summer time applies at that midnight.
// firstOfMonth sets the day to 1 before the shift is added.
std::int64_t localMidnight(std::int64_t ms, int dayShift, bool firstOfMonth)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm = platform::localTime(seconds);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    if (firstOfMonth) tm.tm_mday = 1;
    tm.tm_mday += dayShift;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

}  // namespace

// Header, charts and footer are added top to bottom. createFooter makes status_ and energy_, which
// every later reload uses.
HistoryWindow::HistoryWindow(Setup setup, QWidget* parent) : QWidget(parent, Qt::Window), setup_(std::move(setup))
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("TALVORN History"));
    // The dark look on the content alone: the standard dialogs this window
    // opens (save, confirm) keep the desktop's palette.
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("HistoryContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QLatin1String(kStyle));
    // The outer layout has no margins, so the styled content fills the whole window.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content);
    auto* layout = new QVBoxLayout(content);
    createHeader(layout);
    charts_ = new StripCharts(this);
    layout->addWidget(charts_, 1);
    createFooter(layout);
    charts_->setCharts(chartLayouts());
    // The save dialog and the confirmation are held as function members, and every export and
    // reset goes through them.
    chooseFile_ = [](QWidget* parent, const QString& caption, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
    };
    confirm_ = [](QWidget* parent, const QString& question) {
        return QMessageBox::question(parent, QStringLiteral("TALVORN History"), question,
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    // Escape and the system's close keys close it, as any such window.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
    resize(1000, 720);
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::createHeader(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("History"), this);
    QFont font = title->font();
    font.setPixelSize(18);
    font.setBold(true);
    title->setFont(font);
    row->addWidget(title);
    row->addStretch(1);
    ranges_ = new QButtonGroup(this);
    const char* names[] = {"10 min", "1 h", "24 h", "7 days", "30 days"};
    // Button ids 0 to 4 are the Range values in order: the click handler casts the id to a Range,
    // and setRange finds the button by int(range).
    for (int i = 0; i < 5; ++i) {
        auto* button = new QPushButton(QLatin1String(names[i]), this);
        button->setObjectName(QStringLiteral("range%1").arg(i));
        button->setCheckable(true);
        ranges_->addButton(button, i);
        row->addWidget(button);
    }
    ranges_->button(int(range_))->setChecked(true);
    connect(ranges_, &QButtonGroup::idClicked, this, [this](int id) { setRange(Range(id)); });
    row->addSpacing(16);
    auto* png = new QPushButton(QStringLiteral("Save picture…"), this);
    png->setObjectName(QStringLiteral("exportPicture"));
    connect(png, &QPushButton::clicked, this, &HistoryWindow::exportPicture);
    auto* csv = new QPushButton(QStringLiteral("Save CSV…"), this);
    csv->setObjectName(QStringLiteral("exportCsv"));
    connect(csv, &QPushButton::clicked, this, &HistoryWindow::exportCsv);
    // The CSV's resolution is the user's choice, not the window's width.
    csvStep_ = new QComboBox(this);
    csvStep_->setObjectName(QStringLiteral("csvStep"));
    csvStep_->setToolTip(
        QStringLiteral("One CSV row per cycle, or per step with each reading's least, mean and "
                       "greatest"));
    csvStep_->setAccessibleName(QStringLiteral("CSV step"));
    // Each step is stored as qint64 item data, which csvStep reads back and setCsvStep finds.
    for (const auto& [name, ms] : kCsvSteps) csvStep_->addItem(QLatin1String(name), QVariant::fromValue(ms));
    row->addWidget(png);
    row->addWidget(csv);
    row->addWidget(csvStep_);
    layout->addLayout(row);
}

void HistoryWindow::createFooter(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    energy_ = new QLabel(this);
    energy_->setObjectName(QStringLiteral("energy"));
    energy_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    energy_->setWordWrap(true);
    // Room for two lines is kept from the start, so the wrapped energy text does not shift the
    // charts when it first appears.
    energy_->setMinimumHeight(2 * energy_->fontMetrics().lineSpacing() + 4);
    row->addWidget(energy_, 1);
    auto* reset = new QPushButton(QStringLiteral("Reset energy"), this);
    reset->setObjectName(QStringLiteral("resetEnergy"));
    connect(reset, &QPushButton::clicked, this, &HistoryWindow::resetEnergy);
    row->addWidget(reset);
    layout->addLayout(row);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    layout->addWidget(status_);
}

std::vector<ChartLayout> HistoryWindow::chartLayouts() const
{
    using T = Telemetry;
    // Warning points are read from the settings, parsed in the user's locale, each time the
    // layouts are built, so a changed setting shows on the next reload.
    const auto point = [this](int field) -> std::optional<double> {
        return parseNumber(setup_.settings.value(field), setup_.locale);
    };
    std::vector<ChartLayout> layouts = {
        {Chart::OutputPower,
         QStringLiteral("Output power"),
         QStringLiteral("W"),
         {{at(&T::outputPower), QStringLiteral("Output"), kGreen, {}}},
         {}},
        {Chart::InputPower,
         QStringLiteral("Input power"),
         QStringLiteral("W"),
         {{at(&T::inputWatt), QStringLiteral("Input"), kBlue, {}}},
         {}},
        {Chart::Efficiency,
         QStringLiteral("Efficiency"),
         QStringLiteral("%"),
         {{at(&T::efficiency), QStringLiteral("Efficiency"), kBlue, {}}},
         {}},
        {Chart::Temperatures,
         QStringLiteral("Temperatures"),
         QStringLiteral("°C"),
         {{at(&T::temperature), QStringLiteral("Temperature 1"), kOrange, warnings::kOverTemperatureCelsius},
          // Orange beside blue: apart for every common colour-vision deficiency.
          {at(&T::temperature2), QStringLiteral("Temperature 2"), kBlue, {}}},
         warnings::WarningKind::OverTemperature},
        {Chart::RailCurrents,
         QStringLiteral("Rail currents"),
         QStringLiteral("A"),
         {{at(&T::current3V3), QStringLiteral("+3.3V"), kAmber, point(settings::WarnCur3V3)},
          {at(&T::current5V), QStringLiteral("+5V"), kGreen, point(settings::WarnCur5V)},
          {at(&T::current12V1), QStringLiteral("+12V1"), kBlue, point(settings::WarnCur12V1)},
          {at(&T::current12V2), QStringLiteral("+12V2"), kViolet, point(settings::WarnCur12V2)}},
         warnings::WarningKind::OverCurrent},
        // Each rail as its deviation from its nominal voltage: on one volt
        // scale the three would be flat lines far apart.
        {Chart::RailVoltages,
         QStringLiteral("Rail voltages, from nominal"),
         QStringLiteral("V"),
         {{at(&T::voltage3V3), QStringLiteral("+3.3V"), kAmber, point(settings::WarnVolt3V3), 3.3},
          {at(&T::voltage5V), QStringLiteral("+5V"), kGreen, point(settings::WarnVolt5V), 5.0},
          {at(&T::voltage12V), QStringLiteral("+12V"), kBlue, point(settings::WarnVolt12V), 12.0}},
         warnings::WarningKind::OverVoltage,
         QStringLiteral("%")},
    };
    // Moves the first_ chart to the top; stable_partition keeps the others in their listed order.
    std::stable_partition(layouts.begin(), layouts.end(), [this](const ChartLayout& c) { return c.chart == first_; });
    return layouts;
}

void HistoryWindow::showFirst(Chart chart)
{
    first_ = chart;
    charts_->setCharts(chartLayouts());
}

void HistoryWindow::setCsvStep(std::int64_t ms)
{
    // A step not in the list leaves the current choice unchanged.
    const int index = csvStep_->findData(QVariant::fromValue(qint64(ms)));
    if (index >= 0) csvStep_->setCurrentIndex(index);
}

std::int64_t HistoryWindow::csvStep() const
{
    return csvStep_->currentData().toLongLong();
}

std::int64_t HistoryWindow::rangeMs() const
{
    switch (range_) {
        case Range::TenMinutes: return 10 * kMinuteMs;
        case Range::Hour: return 60 * kMinuteMs;
        case Range::Day: return kDayMs;
        case Range::Week: return 7 * kDayMs;
        case Range::Month: return 30 * kDayMs;
    }
    // Reached only with a value outside the enum; one hour then.
    return 60 * kMinuteMs;
}

// One span per pixel column; below a second a column holds single cycles.
std::int64_t HistoryWindow::stepMs() const
{
    // Example: a day over 1000 columns is 86,400 ms per span. Ten minutes over 1000 columns is 600
    // ms, under a second, so 0 asks for every cycle.
    const std::int64_t step = rangeMs() / charts_->plotWidth();
    return step < 1000 ? 0 : step;
}

void HistoryWindow::setRange(Range range)
{
    range_ = range;
    setCsvStep(defaultCsvStep(range));
    // Each range change puts the CSV step back to the range's default. The button is checked here
    // for a range set without a click.
    if (ranges_->checkedId() != int(range)) ranges_->button(int(range))->setChecked(true);
    reload();
}

namespace {

// Carries the worker's result to the user-interface thread. It is a shared_ptr because a QFuture
// result must be copyable.
struct Opened {
    std::shared_ptr<history::HistoryStore> store;
    std::string error;
};

}  // namespace

// Returns true only when the store is already open. Otherwise it starts one open on a worker, with
// opening_ blocking a second one, and returns false. The finished handler stores the result and
// calls reload, which then draws. A failed open leaves store_ empty, so the next call tries again.
bool HistoryWindow::openStore()
{
    if (store_) return true;
    if (opening_) return false;
    opening_ = true;
    // The opening message fills only an empty status line, so an earlier error stays visible.
    if (status_->text().isEmpty()) say(QStringLiteral("Opening %1…").arg(QString::fromStdString(setup_.file.string())));
    // The watcher goes with the window; a file that opens after it is closed
    // is closed again by the worker's result going out of scope.
    auto* watcher = new QFutureWatcher<Opened>(this);
    connect(watcher, &QFutureWatcher<Opened>::finished, this, [this, watcher] {
        Opened opened = watcher->result();
        watcher->deleteLater();
        opening_ = false;
        if (!opened.store) {
            say(QString::fromStdString(opened.error));
            return;
        }
        store_ = std::move(opened.store);
        reload();
    });
    // The worker gets its own copy of the path and touches nothing of the window.
    watcher->setFuture(QtConcurrent::run([file = setup_.file] {
        Opened opened;
        opened.store = history::HistoryStore::open(file, history::HistoryStore::Mode::Read, &opened.error);
        return opened;
    }));
    return false;
}

void HistoryWindow::say(const QString& text)
{
    status_->setText(text);
}

void HistoryWindow::reload()
{
    // shownTo_ is now+1 so the half-open range includes a cycle stored at this very millisecond.
    // An hour range then starts at now+1-3,600,000.
    const std::int64_t now = setup_.clock();
    lastReloadMs_ = now;
    shownTo_ = now + 1;
    shownFrom_ = shownTo_ - rangeMs();
    if (!openStore()) {
        // Until the store is open, the charts get the new range with no data.
        charts_->setData(shownFrom_, shownTo_, {}, {});
        return;
    }
    const auto layouts = chartLayouts();  // the warning points may have moved
    charts_->setCharts(layouts);
    // Only the readings of the charted lines are read from the store.
    charts_->setData(shownFrom_, shownTo_, store_->spans(shownFrom_, shownTo_, stepMs(), chartedReadings(layouts)),
                     store_->warningsBetween(shownFrom_, shownTo_));
    say(QStringLiteral("%1 — %2, from %3")
            .arg(QDateTime::fromMSecsSinceEpoch(shownFrom_).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                 QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                 QString::fromStdString(setup_.file.string())));
    showEnergy();
}

void HistoryWindow::cycleEnded()
{
    // Reloads come at least 900 ms apart, or one column's time apart. A 30-day range over 1000
    // columns waits 2,592,000 ms; ten minutes waits 900 ms, as its step is 0.
    if (!isVisible()) return;
    // Nothing new to draw until a column's time has passed.
    if (setup_.clock() - lastReloadMs_ < std::max<std::int64_t>(stepMs(), 900)) return;
    reload();
}

void HistoryWindow::showEnergy()
{
    if (!store_) return;
    const std::int64_t now = setup_.clock();
    const auto fare = settings::factorValue(setup_.settings.value(settings::ElectricityFare), setup_.locale);
    const auto co2 = settings::factorValue(setup_.settings.value(settings::Co2Factor), setup_.locale);
    // energyResetMs gives the first stored cycle until a reset is chosen; with nothing stored, now
    // makes Since reset an empty range.
    const std::int64_t reset = store_->energyResetMs().value_or(now);
    // Weeks start on Monday: dayOfWeek is 1 for Monday, so a Wednesday shifts back two days to
    // Monday's midnight.
    const struct {
        const char* name;
        std::int64_t from;
    } periods[] = {
        {"Today", localMidnight(now, 0, false)},
        {"This week", localMidnight(now, -(QDateTime::fromMSecsSinceEpoch(now).date().dayOfWeek() - 1), false)},
        {"This month", localMidnight(now, 0, true)},
        {"Since reset", reset}};
    QStringList parts;
    for (const auto& period : periods) {
        // The end is now+1 so the half-open range includes now; joules divided by 3.6e6 give kWh.
        const double kWh = store_->energyJoules(period.from, now + 1) / 3.6e6;
        QString part = QStringLiteral("%1: %2 kWh")
                           .arg(QLatin1String(period.name), QString::fromStdString(formatFixed(kWh, 3, setup_.locale)));
        // A factor left at 0 would only add zeros.
        if (fare && *fare > 0)
            part += QStringLiteral(", cost %1").arg(QString::fromStdString(formatFixed(kWh * *fare, 2, setup_.locale)));
        if (co2 && *co2 > 0)
            part +=
                QStringLiteral(", %1 kg CO2").arg(QString::fromStdString(formatFixed(kWh * *co2, 2, setup_.locale)));
        parts << part;
    }
    energy_->setText(QStringLiteral("Energy used — ") + parts.join(QStringLiteral("   ·   ")));
}

// The mark is written through a separate Mark-mode store, which may sit beside a running writer.
// The energy line is redrawn only when the write succeeds.
void HistoryWindow::resetEnergy()
{
    if (!confirm_(this, QStringLiteral("Reset the energy count? \"Since reset\" starts again from now; "
                                       "the readings stored are kept.")))
        return;
    // Written by a worker too, never on the user-interface thread.
    auto* watcher = new QFutureWatcher<std::string>(this);
    connect(watcher, &QFutureWatcher<std::string>::finished, this, [this, watcher] {
        const std::string error = watcher->result();
        watcher->deleteLater();
        if (!error.empty()) {
            say(QString::fromStdString(error));
            return;
        }
        showEnergy();
    });
    // The store opened here is closed when the worker's lambda returns. A failure without a
    // message still reports one.
    watcher->setFuture(QtConcurrent::run([file = setup_.file, now = setup_.clock()] {
        std::string error;
        auto writer = history::HistoryStore::open(file, history::HistoryStore::Mode::Mark, &error);
        if (writer && writer->setEnergyReset(now, &error)) return std::string();
        return error.empty() ? std::string("the energy could not be reset") : error;
    }));
}

QString HistoryWindow::energyText() const
{
    return energy_->text();
}

QString HistoryWindow::statusText() const
{
    return status_->text();
}

bool HistoryWindow::exportPicture()
{
    const QString file = chooseFile_(this, QStringLiteral("Save picture"), QStringLiteral("kvrns-history.png"),
                                     QStringLiteral("PNG pictures (*.png)"));
    // An empty name means the dialog was cancelled.
    if (file.isEmpty()) return false;
    if (!picture().save(file, "PNG")) {
        say(QStringLiteral("%1 could not be written").arg(file));
        return false;
    }
    say(QStringLiteral("Saved %1").arg(file));
    return true;
}

QString HistoryWindow::rangeTitle() const
{
    const auto when = [](std::int64_t ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    // shownTo_ - 1 is the last millisecond shown; the UTC offset is the one at the end of the
    // range.
    return QStringLiteral("TALVORN History, %1 to %2 (UTC%3)")
        .arg(when(shownFrom_), when(shownTo_ - 1),
             QString::fromStdString(platform::utcOffsetText(static_cast<std::time_t>(shownTo_ / 1000))));
}

QImage HistoryWindow::picture() const
{
    // The charts under a title that says what they cover, so a saved
    // picture still says when it was.
    const QPixmap charts = charts_->grab();
    const int titleHeight = 28;
    // The image keeps the grab's device pixel ratio, so the painter works in logical pixels, and
    // the title box uses the charts' logical width.
    QImage image(charts.width(), charts.height() + titleHeight, QImage::Format_RGB32);
    image.setDevicePixelRatio(charts.devicePixelRatio());
    image.fill(QColor(31, 34, 40));
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(214, 218, 224));
    const int width = int(charts.width() / charts.devicePixelRatio());
    painter.drawText(QRect(12, 0, width - 24, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, rangeTitle());
    painter.drawPixmap(0, titleHeight, charts);
    return image;
}

bool HistoryWindow::exportCsv()
{
    const QString file = chooseFile_(this, QStringLiteral("Save CSV"), QStringLiteral("kvrns-history.csv"),
                                     QStringLiteral("CSV files (*.csv)"));
    // When the store is not open yet, nothing is written and this call starts opening it.
    if (file.isEmpty() || !openStore()) return false;
    std::ofstream out(file.toStdString(), std::ios::binary | std::ios::trunc);
    // Example: a one-minute step with the range starting at 12:03:27.5 starts the file at
    // 12:03:00.
    const std::int64_t step = csvStep();
    // From the start of the step the range begins in: whole steps, the
    // first one included.
    const std::int64_t from = step > 0 ? shownFrom_ / step * step : shownFrom_;
    const auto spans = store_->spans(from, shownTo_, step);
    // warningsBySpan returns one list per span, in the same order, so raised[i] goes with
    // spans[i].
    const auto raised = history::warningsBySpan(spans, store_->warningsBetween(from, shownTo_));
    history::writeCsvHeader(out, step > 0, true);
    for (std::size_t i = 0; i < spans.size(); ++i)
        history::writeCsvRow(
            out, spans[i], step > 0,
            [](std::int64_t ms) {
                // Each row carries local time with its own UTC offset, in ISO form with
                // milliseconds.
                return QDateTime::fromMSecsSinceEpoch(ms)
                    .toOffsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc())
                    .toString(Qt::ISODateWithMs)
                    .toStdString();
            },
            raised[i]);
    out.close();
    // Checked after close, so a file that could not be opened and a failed write both end here.
    if (!out) {
        say(QStringLiteral("%1 could not be written").arg(file));
        return false;
    }
    say(QStringLiteral("Saved %1").arg(file));
    return true;
}

}  // namespace kvrns::history_view

// The History window: the last ten minutes to thirty days of the supply as
// strip charts, the live edge moving with each cycle, the energy used, and
// the shown range exported as a picture or as CSV.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/clock.h"
#include "common/numtext.h"
#include "history/history_store.h"
#include "history_view/strip_charts.h"
#include "settings/settings_store.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kvrns::history_view {

enum class Range { TenMinutes, Hour, Day, Week, Month };

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        std::filesystem::path file;
        const settings::SettingsStore& settings;  // warning points, fare and CO2 factor
        NumberLocale locale;
        WallMillis clock = systemMillis();
    };
    explicit HistoryWindow(Setup setup, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // The quantity the window was opened for goes to the top.
    void showFirst(Chart chart);
    void setRange(Range range);
    Range range() const { return range_; }

    // A cycle ended: the live edge moves (at most once per column's time).
    void cycleEnded();
    // Reads the file again and draws the shown range.
    void reload();

    // Where the exports go, and how the user is asked.
    using FileChooser =
        std::function<QString(QWidget*, const QString& caption, const QString& suggested, const QString& filter)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    // How the user is asked before something that cannot be undone.
    using Confirmer = std::function<bool(QWidget*, const QString& question)>;
    void setConfirmer(Confirmer confirmer) { confirm_ = std::move(confirmer); }
    bool exportPicture();
    bool exportCsv();
    // The CSV's step in milliseconds, 0 for every cycle; each range starts
    // with its own until the user picks another.
    void setCsvStep(std::int64_t ms);
    std::int64_t csvStep() const;
    // The saved picture: the charts under a title naming the range shown.
    QImage picture() const;
    QString rangeTitle() const;

    StripCharts* charts() const { return charts_; }
    QString energyText() const;
    QString statusText() const;
    // Whether the file is open and the shown range drawn from it. The file
    // is opened off the user-interface thread (a file on a hung network
    // share must not freeze the windows); until then the charts are empty.
    bool loaded() const { return store_ != nullptr; }

private:
    void createHeader(QVBoxLayout* layout);
    void createFooter(QVBoxLayout* layout);
    std::vector<ChartLayout> chartLayouts() const;
    std::int64_t rangeMs() const;
    std::int64_t stepMs() const;
    bool openStore();
    void showEnergy();

public:
    // "Reset energy": asks first, then counts "since the reset" from now.
    void resetEnergy();

private:
    void say(const QString& text);

    Setup setup_;
    std::shared_ptr<history::HistoryStore> store_;
    bool opening_ = false;  // a worker is opening the file
    Range range_ = Range::Hour;
    Chart first_ = Chart::OutputPower;
    std::int64_t shownFrom_ = 0, shownTo_ = 0, lastReloadMs_ = 0;
    FileChooser chooseFile_;
    Confirmer confirm_;

    StripCharts* charts_ = nullptr;
    QButtonGroup* ranges_ = nullptr;
    QComboBox* csvStep_ = nullptr;
    QLabel* energy_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace kvrns::history_view

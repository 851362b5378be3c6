/*
 * Builds the main dashboard window from pictures, texts and cells placed in twips, and runs it.
 * load() shows the settings, has the engine bridge tick every second and takes its reports.
 * applyReport sets the gauge targets and shows each readout at once, holds it for the needles'
 * first step, or keeps it while the window is put away. One precise timer, paced by
 * needleSchedule_, steps the needles. Hover over the arrows and the lever shows help bubbles after
 * timer2_ and hides them with timer5_. The arrows and lever change the settings and forward
 * fine-tune and rail changes to the engine.
 */
#include "dashboard/dashboard_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include "chrome/accessible.h"
#include "chrome/messages.h"
#include "chrome/picture_label.h"
#include "chrome/skin_pictures.h"
#include "common/uptime.h"
#include "dashboard/engine_bridge.h"
#include "dashboard/gauge_view.h"
#include "history_view/history_window.h"
#include "settings/dialogs/settings_dialogs.h"
#include "settings/settings.h"
#include "warnings/warning_points.h"

namespace kvrns::dashboard {
namespace {

// The layout, in twips from the window's top-left corner.
constexpr int kRowStep = 470;
// Name plates and actual-reading cells share the first row's top. The OCP and warning cells start
// 45 twips higher, at kWarnTop.
constexpr int kNamePlateX = 795, kNamePlateTop = 6285;
constexpr int kActualX = 1440, kCellTop = 6285;
constexpr int kOcpX = 4200, kWarnX = 5880, kWarnTop = 6240;
constexpr int kCellW = 1590, kCellH = 435;
// Each minus arrow sits kMinusBelow twips under its plus arrow. Both are kArrowW by kArrowH twips.
constexpr int kPlusX = 7560, kMinusBelow = 220, kArrowW = 255, kArrowH = 195;
constexpr int kVoltNameX = 8400, kVoltActualX = 9045, kFineTuneX = 10580, kOvpX = 10960, kVoltWarnX = 12600,
              kVoltPlusX = 14040;
// One cell width and one text x per voltage row, in the order +3.3V, +5V, +12V.
constexpr std::array<int, 3> kVoltActualW{1795, 1800, 1460};
constexpr std::array<int, 3> kVoltActualTextX{9240, 9240, 9120};
// Left edges of the four AC input cells: voltage, current, watt and power factor.
constexpr std::array<int, 4> kAcX{8160, 9675, 11200, 12720};
constexpr int kAcY = 9000, kAcW = 1455;

const QColor kCaptionGrey(64, 64, 64);
const QColor kLeverBlue(35, 131, 218);
const QColor kSilver(192, 192, 192);
const QColor kLightGrey(230, 230, 230);
const QColor kDimGrey(128, 128, 128);

const QString kMakerSite = QStringLiteral("https://www.talvorn.com/");

QColor qColour(Rgb c)
{
    return QColor(c.r, c.g, c.b);
}

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Builds object names in the form name(i). Example: indexed("FLabel", 3) gives "FLabel(3)".
QString indexed(const char* name, int i)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i);
}

}  // namespace

// The create steps run in this order because later steps use widgets made by earlier ones.
// createKeyboardAccess needs the gauges, buttons, arrows and lever to build the tab order.
// createTimers wires the arrows and installs help clearing on cells, captions and bubbles that
// must already exist.
DashboardWindow::DashboardWindow(Setup setup, QWidget* parent)
    : SkinnedWindow(parent),
      setup_(std::move(setup)),
      imageList1_(dashboardImageList1()),
      imageList2_(dashboardImageList2())
{
    setObjectName(QStringLiteral("talvornfrm"));
    const QString caption = setup_.simulated ? QStringLiteral("TALVORN (simulated supply)") : QStringLiteral("TALVORN");
    setWindowTitle(caption);
    setSkin(chrome::skinPicture(QStringLiteral(":/assets/dashboard/skin.png")));
    // With no skin picture to size it, the window takes the layout's full 14925 by 10680 twips.
    if (skin().isNull()) setFixedSize(twips().px(14925), twips().px(10680));

    createFrame();
    createGauges();
    createImageButtons();
    createTableCaptions();
    createCurrentGroup();
    createVoltageGroup();
    createRailLever();
    createAcInput();
    createHelpOverlays();
    createKeyboardAccess();
    createTimers();
}

DashboardWindow::~DashboardWindow() = default;

QLabel* DashboardWindow::addText(const QString& name, const QString& text, QRect r, double points, bool bold,
                                 QColor colour, Qt::Alignment align, const QString& family)
{
    return addLabel(name, text, r, family, points, bold, colour, align);
}

chrome::PictureLabel* DashboardWindow::addPicture(const QString& name, const QPixmap& picture, int index, QRect r)
{
    auto* label = new chrome::PictureLabel(this);
    label->setObjectName(name);
    label->setGeometry(twips().rect(r.x(), r.y(), r.width(), r.height()));
    label->showPicture(picture, index);
    return label;
}

CellShape* DashboardWindow::addCell(const QString& name, QRect r, QColor fill)
{
    auto* cell = new CellShape(this);
    cell->setObjectName(name);
    cell->setGeometry(twips().rect(r.x(), r.y(), r.width(), r.height()));
    cell->setFill(fill);
    return cell;
}

void DashboardWindow::createFrame()
{
    // The title bar both drags the window and, on a double-click, opens the maker's site.
    picTitleBar_ = addPicture(QStringLiteral("picTitleBar"), imageList1_.at(14), 14, {840, 360, 3195, 525});
    picTitleBar_->setCursor(Qt::PointingHandCursor);
    addDragHandle(picTitleBar_);
    connect(picTitleBar_, &chrome::PictureLabel::doubleClicked, this, &DashboardWindow::openMakerSite);

    addMinimiseButton({imageList2_.at(1), imageList2_.at(2), imageList2_.at(3)}, {13200, 480})
        ->setObjectName(QStringLiteral("Image1"));
    // This caption button only calls openMiniWindow_, and does nothing while that is unset.
    auto* mini = addCaptionButton({imageList2_.at(7), imageList2_.at(8), imageList2_.at(9)}, {13560, 480});
    mini->setObjectName(QStringLiteral("Image2"));
    mini->showPicture(imageList2_.at(7), 7);
    connect(mini, &chrome::PictureLabel::clicked, this, [this] {
        if (openMiniWindow_) openMiniWindow_();
    });
    addCloseButton({imageList2_.at(4), imageList2_.at(5), imageList2_.at(6)}, {13920, 480})
        ->setObjectName(QStringLiteral("Image3"));
    // Image3 is looked up by the name just given so it can show its first picture.
    findChild<chrome::PictureLabel*>(QStringLiteral("Image3"))->showPicture(imageList2_.at(4), 4);

    // The section titles sit on the light aluminium inset.
    const QColor engraved(48, 52, 58);
    addText(QStringLiteral("TitleDC"), QStringLiteral("DC Output"), {840, 4980, 3000, 420}, 13.5, true, engraved);
    addText(QStringLiteral("TitleAC"), QStringLiteral("AC Input"), {8160, 8400, 3000, 420}, 13.5, true, engraved);
}

void DashboardWindow::createGauges()
{
    // Other code indexes gaugeViews_ by a Gauge cast to size_t, and this order is the one those
    // casts rely on.
    const std::array<const char*, 3> titles{"TOTAL OUTPUT POWER", "EFFICIENCY", "TEMPERATURE"};
    const std::array<int, 3> xs{1440, 5880, 10320};
    const std::array<GaugeKind, 3> kinds{GaugeKind::Power, GaugeKind::Efficiency, GaugeKind::Temperature};
    for (int g = 0; g < 3; ++g) {
        addText(indexed("GaugeTitle", g), QLatin1String(titles[g]), {xs[g], 1380, 3555, 420}, 13.5, true, kSilver,
                Qt::AlignHCenter | Qt::AlignTop);
        auto* view = new GaugeView(kinds[g], this);
        view->setObjectName(QStringLiteral("QLabel%1").arg(g + 1));
        view->setGeometry(twips().rect(xs[g], 1800, 3555, 2085));
        gaugeViews_[g] = view;
    }
    gaugeViews_[0]->showFace(imageList2_.at(21));
    gaugeViews_[1]->showFace(imageList2_.at(22));
    gaugeViews_[2]->showFace(chrome::skinPicture(QStringLiteral(":/assets/dashboard/gauge_temperature_face.png")));

    // Separate digit labels: four for power, two for efficiency, three for temperature.
    // showReadout sets each digit and its colour.
    const std::array<int, 4> powerX{2600, 2900, 3200, 3500};
    for (int i = 0; i < 4; ++i)
        DLabel_[i] = addText(indexed("DLabel", i), QStringLiteral("0"), {powerX[i], 3080, 300, 555}, 24, true, kDimGrey,
                             Qt::AlignHCenter | Qt::AlignTop);
    const std::array<int, 2> efficiencyX{7280, 7640};
    for (int i = 0; i < 2; ++i)
        DLabel2_[i] = addText(indexed("DLabel2", i), QStringLiteral("0"), {efficiencyX[i], 3060, 360, 690}, 29.25, true,
                              kDimGrey, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Arial"));
    const std::array<int, 3> temperatureX{11535, 11865, 12165};
    for (int i = 0; i < 3; ++i)
        DLabel3_[i] = addText(indexed("DLabel3", i), QStringLiteral("0"), {temperatureX[i], 3120, 330, 555}, 24, true,
                              kDimGrey, Qt::AlignHCenter | Qt::AlignTop);
}

void DashboardWindow::createImageButtons()
{
    // The button index is also the dialog index openDialog takes: 0 reset, 1 product, 2 save, 3
    // usage.
    const std::array<const char*, 4> captions{"Reset", "Product Info.", "Save", "Usage"};
    const std::array<int, 4> xs{960, 2400, 3840, 5280};
    for (int i = 0; i < 4; ++i) {
        BLabel_[i] = addPicture(indexed("BLabel", i), imageList2_.at(10), 10, {xs[i], 4200, 1245, 435});
        BLabel_txt_[i] = addText(indexed("BLabel_txt", i), QLatin1String(captions[i]), {xs[i], 4290, 1245, 300}, 8.25,
                                 true, kSilver, Qt::AlignHCenter | Qt::AlignTop);
        BLabel_txt_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);  // the caption clicks its picture
        auto* button = BLabel_[i];
        // Press and release swap a button between two pictures. Moving over a button puts its
        // hover picture up and puts back the picture of the button hovered before.
        connect(button, &chrome::PictureLabel::pressed, this,
                [this, button] { button->showPicture(imageList2_.at(11), 11); });
        connect(button, &chrome::PictureLabel::released, this,
                [this, button] { button->showPicture(imageList2_.at(10), 10); });
        connect(button, &chrome::PictureLabel::pointerMoved, this, [this, i] {
            if (lastButtonIndex_ != i) {
                // hoverReset sets lastButtonIndex_ to 5, meaning no button. This range check keeps
                // that value from indexing BLabel_.
                if (lastButtonIndex_ >= 0 && lastButtonIndex_ < 4)
                    BLabel_[lastButtonIndex_]->showPicture(imageList2_.at(10), 10);
                BLabel_[i]->showPicture(imageList2_.at(12), 12);
            }
            // Area 4 has no help bubble. It tells helpTick and hoverReset that a button, not an
            // arrow or the lever, was last under the pointer.
            hoverArea_ = 4;
            lastButtonIndex_ = i;
        });
        connect(button, &chrome::PictureLabel::clicked, this, [this, i] { openDialog(i); });
    }
}

void DashboardWindow::createTableCaptions()
{
    addPicture(QStringLiteral("HeaderCurrent"), imageList1_.at(12), 12, {795, 5520, 7500, 400});
    addPicture(QStringLiteral("HeaderVoltage"), imageList1_.at(13), 13, {8370, 5520, 6555, 400});
    addText(QStringLiteral("HeaderCurrent_txt"), QStringLiteral("Current(A)"), {795, 5560, 7500, 330}, 9.75, true,
            Qt::white, Qt::AlignHCenter | Qt::AlignTop);
    addText(QStringLiteral("HeaderVoltage_txt"), QStringLiteral("Voltage(V)"), {8370, 5560, 6555, 330}, 9.75, true,
            Qt::white, Qt::AlignHCenter | Qt::AlignTop);

    // CLabel_ is filled by three create steps: indexes 0 and 3 to 7 here, 1 and 2 by the rail
    // lever, 8 to 11 by the AC input.
    struct Caption {
        int index;
        const char* text;
        QRect place;
    };
    const Caption captions[] = {
        {0, "Actual Reading", {kActualX, 5985, kCellW, 255}},
        {3, "OCP", {kOcpX, 5985, kCellW, 255}},
        {4, "Warning Point", {kWarnX, 5985, kCellW, 255}},
        {5, "Actual Reading", {kVoltActualX, 5985, 1795, 255}},
        {6, "OCP", {kOvpX, 5985, 1575, 255}},
        {7, "Warning Point", {kVoltWarnX, 5985, 1400, 255}},
    };
    for (const auto& c : captions)
        CLabel_[c.index] = addText(indexed("CLabel", c.index), QLatin1String(c.text), c.place, 8.25, true, kCaptionGrey,
                                   Qt::AlignHCenter | Qt::AlignTop);
}

void DashboardWindow::createCurrentGroup()
{
    // Eight current rows: the three named rails and +12V1 to +12V6. Rows 0 to 2 are white, the
    // others light grey until showSecondRail.
    const std::array<const char*, 8> names{"+3.3V", "+5V", "+12V1", "+12V2", "+12V3", "+12V4", "+12V5", "+12V6"};
    for (int i = 0; i < 8; ++i) {
        const int top = kCellTop + kRowStep * i;
        const int warnTop = kWarnTop + kRowStep * i;
        const QColor fill = i < 3 ? Qt::white : kLightGrey;
        ELabel_[i] = addPicture(indexed("ELabel", i), imageList2_.at(19), 19,
                                {kNamePlateX, kNamePlateTop + kRowStep * i, 750, kCellH});
        FLabel_[i] = addCell(indexed("FLabel", i), {kActualX, top, kCellW, kCellH}, fill);
        GLabel_[i] = addCell(indexed("GLabel", i), {kOcpX, warnTop, kCellW, kCellH}, fill);
        HLabel_[i] = addCell(indexed("HLabel", i), {kWarnX, warnTop, kCellW, kCellH}, fill);
        ELabel_BB_[i] = addText(indexed("ELabel_BB", i), QLatin1String(names[i]), {730, 6360 + 480 * i, 735, 255}, 9.75,
                                true, Qt::black, Qt::AlignHCenter | Qt::AlignTop);
        FLabel_txt_[i] = addText(indexed("FLabel_txt", i), {}, {1680, 6360 + kRowStep * i, 1080, 300}, 9.75, true);
        GLabel_txt_[i] = addText(indexed("GLabel_txt", i), {}, {4440, 6320 + kRowStep * i, 1080, 300}, 9.75, true);
        HLabel_txt_[i] = addText(indexed("HLabel_txt", i), {}, {6120, 6320 + kRowStep * i, 1080, 300}, 9.75, true);

        // Row 0's arrows sit at kWarnTop; every other row's sit 20 twips below its warning cell's
        // top. Example: row 1's warnTop is 6710, so its plus arrow is at 6730 and its minus arrow
        // at 6950.
        const int plusTop = i == 0 ? kWarnTop : warnTop + 20;
        // Only rows 0 to 3 have working arrows. Rows 4 to 7 get disabled pictures, refuse input
        // and show a greyed name.
        const bool enabled = i < 4;
        // The arrow rectangles are kept in twips so helpTick can place each help bubble beside the
        // arrow that called it.
        plusTwips_[i] = {kPlusX, plusTop, kArrowW, kArrowH};
        minusTwips_[i] = plusTwips_[i].translated(0, kMinusBelow);
        LabelA_[i] =
            addPicture(indexed("LabelA", i), imageList2_.at(enabled ? 16 : 31), enabled ? 16 : 31, plusTwips_[i]);
        LabelB_[i] =
            addPicture(indexed("LabelB", i), imageList2_.at(enabled ? 13 : 32), enabled ? 13 : 32, minusTwips_[i]);
        if (!enabled) {
            for (chrome::PictureLabel* arrow : {LabelA_[i], LabelB_[i]}) {
                arrow->setPicturesShowDisabled(true);
                arrow->setEnabled(false);
            }
            ELabel_[i]->setEnabled(false);
            ELabel_BB_[i]->setEnabled(false);
            QPalette greyed = ELabel_BB_[i]->palette();
            greyed.setColor(QPalette::Disabled, QPalette::WindowText, kDimGrey);
            ELabel_BB_[i]->setPalette(greyed);
        }
    }
    // Texts of rows 1..7 start empty; actual and warning texts of rows 0..3 show 0.
    for (int i = 0; i < 4; ++i) {
        FLabel_txt_[i]->setText(QStringLiteral("0"));
        HLabel_txt_[i]->setText(QStringLiteral("0"));
    }
}

void DashboardWindow::createVoltageGroup()
{
    const std::array<const char*, 3> names{"+3.3V", "+5V", "+12V"};
    for (int j = 0; j < 3; ++j) {
        const int top = kNamePlateTop + kRowStep * j;
        ELabel_[8 + j] = addPicture(indexed("ELabel", 8 + j), imageList2_.at(19), 19, {kVoltNameX, top, 750, kCellH});
        ELabel_BB_[8 + j] =
            addText(indexed("ELabel_BB", 8 + j), QLatin1String(names[j]), {kVoltNameX, 6360 + 480 * j, 735, 255}, 9.75,
                    true, Qt::black, Qt::AlignHCenter | Qt::AlignTop);
        const int cellPicture = j < 2 ? 30 : 20;
        ILabel_[j] = addPicture(indexed("ILabel", j), imageList2_.at(cellPicture), cellPicture,
                                {kVoltActualX, top, kVoltActualW[j], kCellH});
        KLabel_[j] = addPicture(indexed("KLabel", j), imageList2_.at(20), 20, {kOvpX, top, 1575, kCellH});
        LLabel_[j] = addPicture(indexed("LLabel", j), imageList2_.at(20), 20, {kVoltWarnX, top, 1400, kCellH});
        ILabel_txt_[j] = addText(indexed("ILabel_txt", j), {}, {kVoltActualTextX[j], top + 60, 1080, 300}, 9.75, true);
        KLabel_txt_[j] = addText(indexed("KLabel_txt", j), {}, {11100, top + 60, 1200, 300}, 9.75, true);
        LLabel_txt_[j] = addText(indexed("LLabel_txt", j), {}, {12640, top + 60, 1200, 300}, 9.75, true);

        // Fine-tune arrows take indexes 8 to 10 and voltage warning arrows 11 to 13, after the
        // current table's 0 to 7. createKeyboardAccess, helpTick and releaseArrow choose by these
        // ranges.
        const int fine = 8 + j, warn = 11 + j;
        plusTwips_[fine] = {kFineTuneX, top + 20, kArrowW, kArrowH};
        minusTwips_[fine] = plusTwips_[fine].translated(0, kMinusBelow);
        plusTwips_[warn] = {kVoltPlusX, top + 20, kArrowW, kArrowH};
        minusTwips_[warn] = plusTwips_[warn].translated(0, kMinusBelow);
        LabelA_[fine] = addPicture(indexed("LabelA", fine), imageList2_.at(16), 16, plusTwips_[fine]);
        LabelB_[fine] = addPicture(indexed("LabelB", fine), imageList2_.at(13), 13, minusTwips_[fine]);
        // Only the +12V output can be fine-tuned from the dashboard.
        LabelA_[fine]->setVisible(fine == 10);
        LabelB_[fine]->setVisible(fine == 10);
        LabelA_[warn] = addPicture(indexed("LabelA", warn), imageList2_.at(16), 16, plusTwips_[warn]);
        LabelB_[warn] = addPicture(indexed("LabelB", warn), imageList2_.at(13), 13, minusTwips_[warn]);
    }
}

void DashboardWindow::createRailLever()
{
    // The lever's picture is set again by showRailMode from the stored rail mode.
    Image14_ = addPicture(QStringLiteral("Image14"), imageList2_.at(24), 24, {3360, 7440, 465, 1005});
    CLabel_[1] = addText(indexed("CLabel", 1), QStringLiteral("    +12V    Single rail"), {3030, 6960, 1170, 450}, 8.25,
                         true, kLeverBlue, Qt::AlignHCenter | Qt::AlignBottom);
    CLabel_[2] = addText(indexed("CLabel", 2), QStringLiteral("    +12V      multiple rails"), {3030, 8460, 1170, 450},
                         8.25, true, kLeverBlue, Qt::AlignHCenter | Qt::AlignTop);
    CLabel_[1]->setWordWrap(true);
    CLabel_[2]->setWordWrap(true);
}

void DashboardWindow::createKeyboardAccess()
{
    // The dashboard is the program: Escape does not close it; Ctrl+Q quits
    // as its close button does, the settings written first.
    setClosedByKeys(false, false);
    // Ctrl+Q goes through closeButtonClicked, so it writes the settings before ending, as the
    // close button does.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &DashboardWindow::closeButtonClicked);

    picTitleBar_->makeControl(QStringLiteral("TALVORN website"), QStringLiteral("Opens the maker's website"),
                              chrome::KeyAction::DoubleClick);
    findChild<chrome::PictureLabel*>(QStringLiteral("Image2"))
        ->makeControl(QStringLiteral("Mini window"),
                      QStringLiteral("Puts the dashboard away and shows the small window with the three readings"));
    findChild<chrome::PictureLabel*>(QStringLiteral("Image3"))
        ->setAccessibleDescription(QStringLiteral("Writes the settings and quits KVRNS"));

    const std::array<const char*, 3> gaugeHelp{"Total output power gauge", "Efficiency gauge", "Temperature gauge"};
    for (std::size_t g = 0; g < 3; ++g) {
        // Gauges take tab focus and this window filters their events. eventFilter then opens the
        // history on Return, Enter or Space.
        chrome::setAccessibleRole(gaugeViews_[g], QAccessible::StaticText);
        gaugeViews_[g]->setFocusPolicy(Qt::TabFocus);
        gaugeViews_[g]->setAccessibleDescription(QLatin1String(gaugeHelp[g]) +
                                                 QStringLiteral("; Enter or a double-click shows its history"));
        gaugeViews_[g]->installEventFilter(this);
    }
    // The gauges' accessible names read zero until the first readout.
    showGaugeValues({0, 0, 0});

    const std::array<const char*, 4> buttonHelp{
        "Puts the settings back to the supply's defaults", "Shows what this program is and which supplies it serves",
        "Saves the readings shown to a file", "Estimates the energy used, its cost and its CO2"};
    for (int i = 0; i < 4; ++i) BLabel_[i]->makeControl(BLabel_txt_[i]->text(), QLatin1String(buttonHelp[i]));

    const std::array<const char*, 4> currentRails{"+3.3V", "+5V", "+12V1", "+12V2"};
    const std::array<const char*, 3> voltageRails{"+3.3V", "+5V", "+12V"};
    // Each arrow index gets a spoken name from its range. Example: i = 5 gives "Raise the +12V4
    // current warning point", since 5 − 1 = 4.
    for (int i = 0; i < warnings::kArrowCount; ++i) {
        QString what;
        if (i < 4)
            what = QStringLiteral("the %1 current warning point").arg(QLatin1String(currentRails[i]));
        else if (i < 8)
            what = QStringLiteral("the +12V%1 current warning point").arg(i - 1);
        else if (i < 11)
            what = QStringLiteral("the %1 output (fine-tune)").arg(QLatin1String(voltageRails[i - 8]));
        else
            what = QStringLiteral("the %1 voltage warning point").arg(QLatin1String(voltageRails[i - 11]));
        LabelA_[i]->makeControl(QStringLiteral("Raise ") + what, QStringLiteral("One step up"));
        LabelB_[i]->makeControl(QStringLiteral("Lower ") + what, QStringLiteral("One step down"));
    }
    Image14_->makeControl(QStringLiteral("+12V rail mode"),
                          QStringLiteral("Switches the +12V output between a single rail and multiple rails"));

    // Tab goes as the eye reads the window: the title and caption buttons,
    // the gauges, the buttons under them, the current table with its lever,
    // then the voltage table.
    QList<QWidget*> order{picTitleBar_, findChild<QWidget*>(QStringLiteral("Image1")),
                          findChild<QWidget*>(QStringLiteral("Image2")), findChild<QWidget*>(QStringLiteral("Image3"))};
    for (auto* view : gaugeViews_) order << view;
    for (auto* button : BLabel_) order << button;
    for (int i = 0; i < 8; ++i) order << LabelA_[i] << LabelB_[i];
    order << Image14_;
    for (int i = 8; i < warnings::kArrowCount; ++i) order << LabelA_[i] << LabelB_[i];
    // setTabOrder is chained pair by pair along the list, so focus moves in the list's order.
    for (int i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void DashboardWindow::showGaugeValues(const std::array<int, 3>& values)
{
    // One text a screen reader reads whole: quantity, value and unit.
    const std::array<const char*, 3> names{"Output power %1 W", "Efficiency %1 %", "Temperature %1 °C"};
    for (std::size_t g = 0; g < 3; ++g) {
        const QString text = QString::fromUtf8(names[g]).arg(values[g]);
        // Only a changed name is set, so an unchanged reading leaves the accessible name as it
        // was.
        if (gaugeViews_[g]->accessibleName() != text) gaugeViews_[g]->setAccessibleName(text);
    }
}

void DashboardWindow::createAcInput()
{
    const std::array<const char*, 4> captions{"Voltage(V)", "Current(A)", "Watt(W)", "Power Factor(PF)"};
    for (int i = 0; i < 4; ++i) {
        NLabel_[i] = addPicture(indexed("NLabel", i), imageList2_.at(20), 20, {kAcX[i], kAcY, kAcW, kCellH});
        // Each AC text sits 120 twips inside its cell on each side and starts at "0".
        NLabel_txt_[i] =
            addText(indexed("NLabel_txt", i), QStringLiteral("0"), {kAcX[i] + 120, kAcY + 60, kAcW - 240, 300}, 9.75,
                    true, Qt::black, Qt::AlignHCenter | Qt::AlignTop);
        CLabel_[8 + i] =
            addText(indexed("CLabel", 8 + i), QLatin1String(captions[i]), {kAcX[i] - 200, kAcY + 500, kAcW + 400, 255},
                    8.25, true, kCaptionGrey, Qt::AlignHCenter | Qt::AlignTop);
    }
}

void DashboardWindow::createHelpOverlays()
{
    const std::array<const char*, 4> names{"lbltooltip", "lbltooltip1", "lbltooltip2", "lbltooltip3"};
    for (int i = 0; i < 4; ++i) {
        // Bubbles are imageList1_ pictures 1 to 4, sized in twips from their logical pixel size.
        // helpTick uses bubble 0 for current arrows, 1 for the lever, 2 for fine-tune and 3 for
        // voltage warnings.
        const QPixmap& bubble = imageList1_.at(i + 1);
        const QSize size = chrome::logicalSize(bubble) * chrome::kTwipsPerPixelAt96;
        tooltips_[i] = addPicture(QLatin1String(names[i]), bubble, i + 1, {0, 0, size.width(), size.height()});
        tooltips_[i]->hide();
    }
    // One text label serves all four bubbles; placeHelp moves it onto the bubble being shown.
    lbltooltip_txt_ = addText(QStringLiteral("lbltooltip_txt"), {}, {0, 0, 3300, 900}, 8.25, true, Qt::white);
    lbltooltip_txt_->hide();
}

void DashboardWindow::createTimers()
{
    auto timer = [this](int ms, bool singleShot) {
        auto* t = new QTimer(this);
        t->setInterval(ms);
        t->setSingleShot(singleShot);
        return t;
    };
    // One clock for every needle, set for the next due step alone: a needle
    // wakes the program only to move, never to find it has arrived.
    needleClock_ = timer(0, true);
    needleClock_->setTimerType(Qt::PreciseTimer);
    // Only an unset needleTime_ gets this default: milliseconds from a QElapsedTimer started here
    // and held by the lambda.
    if (!needleTime_) {
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        needleTime_ = [since] { return since->elapsed(); };
    }
    // timer2_ waits 200 ms after the pointer enters an area before helpTick shows help; timer5_
    // hides the help 3 s after it appears.
    timer2_ = timer(200, true);
    timer5_ = timer(3000, true);
    connect(needleClock_, &QTimer::timeout, this, &DashboardWindow::needleTick);
    connect(timer2_, &QTimer::timeout, this, &DashboardWindow::helpTick);
    connect(timer5_, &QTimer::timeout, this, &DashboardWindow::hideHelp);
    connectArrows();
    installHelpClearing();
}

void DashboardWindow::load()
{
    showSettings();
    // tmrDelay, kept by the device thread: this thread wakes for the cycle's
    // report, not also to start the cycle.
    setup_.engine.tickEvery(std::chrono::milliseconds(1000));
    // The first helpTick, 200 ms from here, also does the one-time start-up activation.
    timer2_->start();
    connect(&setup_.engine, &EngineBridge::tickReported, this, &DashboardWindow::applyReport);
    connect(&setup_.engine, &EngineBridge::requestDone, this, &DashboardWindow::applyRequest);
}

void DashboardWindow::showSettings()
{
    const settings::SettingValues values = setup_.settings.values();
    // These copies feed the usage dialog, which may change them (see openDialog).
    co2FactorCopy_ = QString::fromStdString(values[settings::Co2Factor]);
    fareCopy_ = QString::fromStdString(values[settings::ElectricityFare]);
    const int railMode = setup_.settings.railMode();
    const settings::SettingsView view = settings::viewOf(values, railMode, setup_.locale);
    // Only rows 0 to 2 are set here. Row 3, the +12V2 rail, depends on the rail mode and is left
    // to showRailMode.
    for (int i = 0; i < 3; ++i) {
        GLabel_txt_[i]->setText(q(view.GLabel_txt[i]));
        HLabel_txt_[i]->setText(q(view.HLabel_txt[i]));
        KLabel_txt_[i]->setText(q(view.KLabel_txt[i]));
        LLabel_txt_[i]->setText(q(view.LLabel_txt[i]));
        ILabel_txt_[i]->setText(q(view.ILabel_txt[i]));
    }
    showRailMode();
}

void DashboardWindow::showSecondRail(bool shown)
{
    // Row 3 counts only in multiple-rail mode. In single-rail mode its cells turn grey and its
    // texts are hidden and cleared.
    for (CellShape* cell : {GLabel_[3], FLabel_[3], HLabel_[3]}) cell->setFill(shown ? Qt::white : kLightGrey);
    for (QLabel* text : {GLabel_txt_[3], FLabel_txt_[3], HLabel_txt_[3]}) {
        text->setVisible(shown);
        if (!shown) text->clear();
    }
}

void DashboardWindow::helpTick()
{
    timer2_->stop();
    if (!focusClickDone_) {
        // The one-time start-up activation: to the front, focused, and the
        // stored fine-tune steps and rail mode due for delivery.
        raise();
        activateWindow();
        focusClickDone_ = true;
        setup_.engine.clearSetVolNum();
    }
    // Help already shown for this area is not shown again. The exception is an arrow area where
    // the pointer has reached a different arrow. Example: moving from plus arrow 2 to plus arrow 3
    // keeps hoverArea_ at 1, but lastPlusIndex_ 3 differs from OPA_num_ 2, so the bubble moves to
    // arrow 3.
    if (hoverArea_ == bottonB_num_) {
        if (hoverArea_ == 1 && lastPlusIndex_ == OPA_num_) return;
        if (hoverArea_ == 2 && lastMinusIndex_ == OPB_num_) return;
        if (hoverArea_ != 1 && hoverArea_ != 2) return;
    }
    const QString setText = QStringLiteral("Click + or - to set\nthe warning point");
    if (hoverArea_ == 1 || hoverArea_ == 2) {
        const int i = hoverArea_ == 1 ? lastPlusIndex_ : lastMinusIndex_;
        const QRect arrow = hoverArea_ == 1 ? plusTwips_[i] : minusTwips_[i];
        // Current warning arrows (0 to 7) use bubble 0, fine-tune arrows (8 to 10) bubble 2,
        // voltage warning arrows bubble 3.
        if (i <= 7) {
            // The widget's size in pixels times 15 gives twips at 96 dpi. Example: for row 0's
            // plus arrow the bubble's left is 7560 + 250 = 7810 and its top is 6240 − 160 − 195 =
            // 5885.
            const QSize size = tooltips_[0]->size() * 15;
            placeHelp(0, {arrow.left() + 250, arrow.top() - 160 - arrow.height(), size.width(), size.height()},
                      {500, 230}, size.width(), setText);
        } else if (i <= 10) {
            const QSize size = tooltips_[2]->size() * 15;
            placeHelp(2, {arrow.left() - size.width() + 1020, arrow.top() + 180, size.width(), size.height()},
                      {360, 360}, size.width(),
                      QStringLiteral("Click + or - to fine tune the output\nvoltage. Range +/- 3%"));
        } else {
            const QSize size = tooltips_[3]->size() * 15;
            placeHelp(3, {arrow.left() - size.width() + 600, arrow.top() + 240, size.width(), size.height()},
                      {320, 360}, size.width(), setText);
        }
        (hoverArea_ == 1 ? OPA_num_ : OPB_num_) = i;
    } else if (hoverArea_ == 3) {
        const QSize size = tooltips_[1]->size() * 15;
        placeHelp(1, {3360 + 500, 7440 - 360, size.width(), size.height()}, {460, 260}, size.width() - 600,
                  QStringLiteral("Switch lever up for single +12V\nrail; switch lever down for\nmultiple +12V rails"));
    }
    // bottonB_num_ records the area whose help is now up; the early return above compares against
    // it.
    bottonB_num_ = hoverArea_;
    timer5_->start();
}

void DashboardWindow::placeHelp(int bubble, QRect b, QPoint textOffset, int textWidth, const QString& text)
{
    // Help bubbles are placed in twips. The text box is offset inside the bubble, and its height
    // never goes below 0. Both are raised above the table.
    tooltips_[bubble]->setGeometry(twips().rect(b.x(), b.y(), b.width(), b.height()));
    lbltooltip_txt_->setText(text);
    lbltooltip_txt_->setGeometry(twips().rect(b.x() + textOffset.x(), b.y() + textOffset.y(), textWidth,
                                              std::max(0, b.height() - textOffset.y())));
    tooltips_[bubble]->show();
    tooltips_[bubble]->raise();
    lbltooltip_txt_->show();
    lbltooltip_txt_->raise();
}

void DashboardWindow::hideHelp()
{
    timer5_->stop();
    for (auto* bubble : tooltips_) bubble->hide();
    lbltooltip_txt_->hide();
}

void DashboardWindow::connectArrows()
{
    for (int i = 0; i < warnings::kArrowCount; ++i) {
        for (const bool plus : {true, false}) {
            chrome::PictureLabel* arrow = plus ? LabelA_[i] : LabelB_[i];
            connect(arrow, &chrome::PictureLabel::pointerMoved, this, [this, i, plus] { pointAtArrow(i, plus); });
            connect(arrow, &chrome::PictureLabel::pressed, this, [this, i, plus] { pressArrow(i, plus); });
            connect(arrow, &chrome::PictureLabel::released, this,
                    [this, i, plus](Qt::MouseButton button) { releaseArrow(i, plus, button); });
        }
    }
    // Only the left button switches the rail; other buttons just hover.
    connect(Image14_, &chrome::PictureLabel::pointerMoved, this, [this] { pointAtLever(); });
    connect(Image14_, &chrome::PictureLabel::clicked, this, [this](Qt::MouseButton button) {
        if (button == Qt::LeftButton) switchRail();
    });
}

void DashboardWindow::openMakerSite()
{
    const QUrl site(kMakerSite);
    // openUrl_, when set, stands in for QDesktopServices. A failed open leads to a notice and no
    // other action.
    const bool opened = openUrl_ ? openUrl_(site) : QDesktopServices::openUrl(site);
    if (!opened)
        chrome::showNotice(QStringLiteral("No web browser could be started to show %1 (xdg-open is missing: install "
                                          "xdg-utils and a browser).")
                               .arg(site.toString()));
}

// Entering a new area hides the given bubbles and restarts the delay. Staying in one area leaves a
// running timer alone, so help comes 200 ms after the pointer entered, not after it stopped.
void DashboardWindow::enterHelpArea(int area, std::initializer_list<int> bubblesToHide, bool hideText)
{
    if (hoverArea_ != area) {
        for (int bubble : bubblesToHide) tooltips_[bubble]->hide();
        if (hideText) lbltooltip_txt_->hide();
        timer2_->stop();
    }
    hoverArea_ = area;
    if (!timer2_->isActive()) timer2_->start();  // a start while it runs leaves it running
}

void DashboardWindow::pointAtArrow(int index, bool plus)
{
    // A hovered plus arrow puts the last minus arrow back to its plain picture, and a hovered
    // minus arrow does the same for the last plus arrow.
    if (plus) {
        lastPlusIndex_ = index;
        LabelA_[index]->showPicture(imageList2_.at(18), 18);
        LabelB_[lastMinusIndex_]->showPicture(imageList2_.at(13), 13);
        enterHelpArea(1, {0, 2, 3}, false);
    } else {
        lastMinusIndex_ = index;
        LabelB_[index]->showPicture(imageList2_.at(15), 15);
        LabelA_[lastPlusIndex_]->showPicture(imageList2_.at(16), 16);
        enterHelpArea(2, {0, 2, 3}, false);
    }
}

void DashboardWindow::pointAtLever()
{
    enterHelpArea(3, {1}, true);
}

void DashboardWindow::pressArrow(int index, bool plus)
{
    if (plus)
        LabelA_[index]->showPicture(imageList2_.at(17), 17);
    else
        LabelB_[index]->showPicture(imageList2_.at(14), 14);
}

void DashboardWindow::releaseArrow(int index, bool plus, Qt::MouseButton button)
{
    // A released plus arrow keeps its pressed picture until the pointer moves.
    if (!plus) LabelB_[index]->showPicture(imageList2_.at(13), 13);
    // Only a left release changes a setting; any release restores the minus picture above.
    if (button != Qt::LeftButton) return;
    const warnings::ArrowPress press = warnings::pressArrow(index, plus, setup_.settings, setup_.locale);
    // A fine-tune step goes to the engine whatever press.changed says; only the shown warning text
    // depends on changed.
    if (press.fineTuneRail) setup_.engine.fineTune(*press.fineTuneRail, press.fineTuneStep);
    if (!press.changed) return;
    // A current warning arrow writes its own row's warning text. The others write the voltage
    // warning row index − 11. Example: index 12 updates LLabel_txt_[1], the +5V row.
    if (warnings::isCurrentWarningArrow(index))
        HLabel_txt_[index]->setText(q(press.shownText));
    else
        LLabel_txt_[index - 11]->setText(q(press.shownText));
}

void DashboardWindow::switchRail()
{
    // The settings change first, so showRailMode and the engine both see the new mode.
    warnings::switchRail(setup_.settings);
    showRailMode();
    setup_.engine.switchRailMode();
}

void DashboardWindow::showRailMode()
{
    const int railMode = setup_.settings.railMode();
    const settings::SettingsView view = settings::viewOf(setup_.settings.values(), railMode, setup_.locale);
    Image14_->showPicture(imageList2_.at(railMode != 0 ? 24 : 23), railMode != 0 ? 24 : 23);
    Image14_->setAccessibleName(railMode != 0 ? QStringLiteral("+12V rail mode: multiple rails")
                                              : QStringLiteral("+12V rail mode: single rail"));
    showSecondRail(railMode != 0);
    GLabel_txt_[2]->setText(q(view.GLabel_txt[2]));
    HLabel_txt_[2]->setText(q(view.HLabel_txt[2]));
    if (railMode != 0) {
        GLabel_txt_[3]->setText(q(view.GLabel_txt[3]));
        HLabel_txt_[3]->setText(q(view.HLabel_txt[3]));
        // The +12V2 actual current comes from the last telemetry, so the row isn't blank until the
        // next cycle.
        FLabel_txt_[3]->setText(q(telemetry_.current12V2));
    }
}

void DashboardWindow::applyRequest(const RequestOutcome& outcome)
{
    // A write answered in read form carries the rail's voltage: shown at once.
    if (outcome.ack.voltageShown && outcome.state.USBAdj >= 1 && outcome.state.USBAdj <= 3)
        ILabel_txt_[outcome.state.USBAdj - 1]->setText(q(*outcome.ack.voltageShown));
}

// clearHelp resets hover state: it may restore the last arrows' pictures, always zeroes
// hoverArea_, may reset the remembered help area, and hides the given bubbles and, if asked, the
// shared text.
void DashboardWindow::clearHelp(bool arrowsNormal, bool resetShownArea, std::initializer_list<int> bubbles,
                                bool hideText)
{
    if (arrowsNormal) {
        LabelA_[lastPlusIndex_]->showPicture(imageList2_.at(16), 16);
        LabelB_[lastMinusIndex_]->showPicture(imageList2_.at(13), 13);
    }
    hoverArea_ = 0;
    if (resetShownArea) bottonB_num_ = 0;
    for (int bubble : bubbles) tooltips_[bubble]->hide();
    if (hideText) lbltooltip_txt_->hide();
}

void DashboardWindow::installHelpClearing()
{
    // Pointing at these controls clears the help as the table of rules says;
    // their texts let the pointer through to them.
    for (QLabel* text : ILabel_txt_) text->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QLabel* text : KLabel_txt_) text->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QLabel* text : LLabel_txt_) text->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QLabel* caption : CLabel_)
        if (caption) {
            caption->setMouseTracking(true);
            caption->installEventFilter(this);
        }
    lbltooltip_txt_->setMouseTracking(true);
    lbltooltip_txt_->installEventFilter(this);
    // Each kind of cell clears the bubble that covers it. Only the actual-reading and warning
    // cells also reset the arrows and the remembered area.
    for (auto* cell : KLabel_)
        connect(cell, &chrome::PictureLabel::pointerMoved, this, [this] { clearHelp(false, false, {2}, false); });
    for (auto* cell : ILabel_)
        connect(cell, &chrome::PictureLabel::pointerMoved, this, [this] { clearHelp(true, true, {2}, false); });
    for (auto* cell : LLabel_)
        connect(cell, &chrome::PictureLabel::pointerMoved, this, [this] { clearHelp(true, true, {3}, true); });
    // Moving over the lever's bubble (1) leaves the arrow pictures as they are; the other bubbles
    // reset them.
    const std::array<bool, 4> bubbleResetsArrows{true, false, true, true};
    for (int b = 0; b < 4; ++b)
        connect(tooltips_[b], &chrome::PictureLabel::pointerMoved, this,
                [this, b, resets = bubbleResetsArrows[b]] { clearHelp(resets, false, {b}, true); });
}

void DashboardWindow::setHistoryFile(std::optional<std::filesystem::path> file, const QString& whyNone)
{
    historyFile_ = std::move(file);
    noHistoryReason_ = whyNone;
    // Later calls only change the file and reason. The targets, tooltips and the Ctrl+H shortcut
    // are installed once.
    if (!historyTargets_.empty()) return;  // the targets are in place already
    using history_view::Chart;
    const std::array<Chart, 3> charts{Chart::OutputPower, Chart::Efficiency, Chart::Temperatures};
    const QString tip = QStringLiteral("Double-click for the history (Ctrl+H)");
    auto target = [&](QWidget* widget, Chart chart) {
        historyTargets_[widget] = chart;
        widget->installEventFilter(this);
        widget->setToolTip(tip);
    };
    // historyTargets_ maps each gauge and its digit labels to the chart a double-click opens.
    for (int g = 0; g < 3; ++g) target(gaugeViews_[std::size_t(g)], charts[std::size_t(g)]);
    for (auto* digit : DLabel_) target(digit, Chart::OutputPower);
    for (auto* digit : DLabel2_) target(digit, Chart::Efficiency);
    for (auto* digit : DLabel3_) target(digit, Chart::Temperatures);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    connect(shortcut, &QShortcut::activated, this, [this] { openHistory(Chart::OutputPower); });
}

void DashboardWindow::openHistory(history_view::Chart first)
{
    // With no history file the stored reason is shown, or a default when it is empty.
    if (!historyFile_) {
        chrome::showNotice(noHistoryReason_.isEmpty() ? QStringLiteral("No history is kept.") : noHistoryReason_);
        return;
    }
    if (!history_) {
        // The history window is made once, as a child of the dashboard, and reused afterwards.
        // Each engine tick report also goes to its cycleEnded.
        history_ = new history_view::HistoryWindow({*historyFile_, setup_.settings, setup_.locale}, this);
        history_->setWindowIcon(windowIcon());
        connect(&setup_.engine, &EngineBridge::tickReported, history_.data(), &history_view::HistoryWindow::cycleEnded);
    }
    // Every opening selects the chart, then reloads and brings the window to the front.
    history_->showFirst(first);
    history_->show();
    history_->reload();
    history_->raise();
    history_->activateWindow();
}

history_view::HistoryWindow* DashboardWindow::historyWindow() const
{
    return history_;
}

bool DashboardWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Return, Enter or Space on a focused gauge opens its chart and is consumed.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool activates =
            key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        const auto gauge = std::find(gaugeViews_.begin(), gaugeViews_.end(), watched);
        if (activates && gauge != gaugeViews_.end()) {
            const std::array<history_view::Chart, 3> charts{
                history_view::Chart::OutputPower, history_view::Chart::Efficiency, history_view::Chart::Temperatures};
            openHistory(charts[std::size_t(gauge - gaugeViews_.begin())]);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (const auto target = historyTargets_.find(watched); target != historyTargets_.end()) {
            openHistory(target->second);
            return true;
        }
    }
    const bool gauge = std::find(gaugeViews_.begin(), gaugeViews_.end(), watched) != gaugeViews_.end();
    // Mouse moves over the other filtered widgets, captions and the help text, clear the help and
    // are consumed. Moves over gauges and history targets pass through.
    if (event->type() == QEvent::MouseMove && !historyTargets_.count(watched) && !gauge) {
        if (watched == lbltooltip_txt_)
            clearHelp(false, false, {0, 1, 2, 3}, true);
        else
            clearHelp(false, false, {1}, true);  // a caption
        return true;
    }
    return SkinnedWindow::eventFilter(watched, event);
}

void DashboardWindow::pollTick()
{
    setup_.engine.tick();
}

void DashboardWindow::stopPolling()
{
    // A zero interval goes to the same tickEvery that load gave 1000 ms.
    setup_.engine.tickEvery(std::chrono::milliseconds(0));
}

void DashboardWindow::applyReport(const TickReport& report)
{
    // A failed tick only shows the error. Setting problems are told for any other kind, but only a
    // Cycle carries telemetry.
    if (report.kind == TickKind::Failed) return showReadError(report.error);
    if (!report.settingProblems.empty()) tellSettingProblems(report.settingProblems);
    if (report.kind != TickKind::Cycle) return;

    telemetry_ = report.telemetry;
    // A readout still held from the last cycle is shown before this cycle can replace it unseen.
    showFieldsHeldForTheNeedles();
    gauges_.setTargets(telemetry_.loadPercent, telemetry_.efficiencyGauge, telemetry_.temperature);
    // Put away behind the mini window or in the tray, nobody reads the
    // fields: they are filled when the dashboard shows again. Shown, with a
    // needle about to move, they wait for its first step (20 or 50 ms), so
    // the cycle reaches the window system in one paint rather than two.
    if (putAway_)
        pendingReadout_ = report.readout;
    else if (isVisible() && firstReadingShown_ && aNeedleWillMove())
        heldForTheNeedles_ = report.readout;
    else
        showReadout(report.readout);
    startGauges();
    emit cycleApplied();
    // Warnings are handled only when presentWarning_ is set. Raised warnings queue in
    // warningSchedule_ and are shown one at a time.
    if (!presentWarning_) return;
    warningSchedule_.raise(report.warnings);
    showNextWarning();
}

void DashboardWindow::showNextWarning()
{
    const auto next = warningSchedule_.showNext();
    if (!next) return;
    // The window may outlive the dashboard (its close is handled later).
    presentWarning_(*next, [self = QPointer<DashboardWindow>(this)] {
        if (!self) return;
        self->warningSchedule_.closed();
        self->showNextWarning();
    });
}

void DashboardWindow::showReadError(const std::string& error)
{
    if (errorBox_) return;  // one box says it; the polling goes on behind it
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Message"), q(error), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("readUsbError"));
    // The box deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    errorBox_ = box;
    box->open();
}

void DashboardWindow::tellSettingProblems(const std::vector<SettingProblem>& problems)
{
    QStringList lines;
    // Only the problems settingProblemsTold_.fresh returns become lines. When it returns none, no
    // box opens.
    for (const SettingProblem& p : settingProblemsTold_.fresh(problems)) {
        lines << QStringLiteral(
                     "The %1 fine-tune step in the settings (field %2, %3) is \"%4\", not a whole "
                     "number from 1 to 9. It was not sent to the supply.")
                     .arg(q(std::string(p.railName())))
                     .arg(p.field)
                     .arg(q(std::string(settings::fieldName(p.field))), q(p.text));
    }
    if (lines.isEmpty()) return;
    QMessageBox* box = chrome::warningBox(this, lines.join(QStringLiteral("\n\n")));
    box->setObjectName(QStringLiteral("settingProblem"));
    box->open();
}

void DashboardWindow::showReadout(const Readout& r)
{
    const bool multipleRails = setup_.settings.railMode() == 1;
    for (int i = 0; i < 4; ++i) {
        // Row 3's actual current is written only in multiple-rail mode or while its text is shown.
        // showSecondRail hides and clears it otherwise.
        if (i < 3 || multipleRails || FLabel_txt_[3]->isVisible()) FLabel_txt_[i]->setText(q(r.FLabel_txt[i]));
    }
    for (int i = 0; i < 3; ++i) ILabel_txt_[i]->setText(q(r.ILabel_txt[i]));
    for (int i = 0; i < 4; ++i) NLabel_txt_[i]->setText(q(r.NLabel_txt[i]));

    // A digit's text and colour set only when they change: a palette set
    // again resolves the whole palette for nothing.
    auto paint = [](QLabel* label, int digit, Rgb colour) {
        const QString text = QString::number(digit);
        if (label->text() != text) label->setText(text);
        const QColor wanted = qColour(colour);
        if (label->palette().color(QPalette::WindowText) == wanted) return;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, wanted);
        label->setPalette(palette);
    };
    for (int i = 0; i < 4; ++i) paint(DLabel_[i], r.DLabel[i], r.DLabelColour[i]);
    for (int i = 0; i < 2; ++i) paint(DLabel2_[i], r.DLabel2[i], r.DLabel2Colour[i]);
    for (int i = 0; i < 3; ++i) paint(DLabel3_[i], r.DLabel3[i], r.DLabel3Colour[i]);
    // Digits read back as one number for the accessible names. Example: digits 0, 1, 5, 0 give
    // 150.
    const auto number = [](const auto& digits) {
        int value = 0;
        for (const int digit : digits) value = value * 10 + digit;
        return value;
    };
    showGaugeValues({number(r.DLabel), number(r.DLabel2), number(r.DLabel3)});
}

void DashboardWindow::startGauges()
{
    // On the first reading the views first show the gauges' current positions, before any stepping
    // starts.
    if (!firstReadingShown_) {
        firstReadingShown_ = true;
        showGaugePositions();
    }
    gauges_.start();
    if (!isVisible()) {
        // Nobody sees the needles travel (the mini window or the tray is
        // up): they arrive at once, and no timer wakes the program for them.
        settleGauges();
        return;
    }
    // A needle already at its reading would only take the one tick that
    // notices it arrived: take it now instead of waking the program for it.
    const bool powerTemperatureStill = gauges_.atTarget(Gauge::Power) && gauges_.atTarget(Gauge::Temperature);
    const bool efficiencyStill = gauges_.atTarget(Gauge::Efficiency);
    if (powerTemperatureStill) gauges_.stepPowerAndTemperature();
    if (efficiencyStill) gauges_.stepEfficiency();
    // The schedule runs only the groups whose needles still have to move.
    needleSchedule_.start(needleTime_(), !powerTemperatureStill, !efficiencyStill);
    runNeedleClock();
}

void DashboardWindow::runNeedleClock()
{
    const auto due = needleSchedule_.nextDueMs();
    if (!due) {
        needleClock_->stop();
        return;
    }
    // The clock is armed for the time left until the next due step, or 0 when that step is
    // overdue. Example: due at 1040 ms, now 1025 ms: 15 ms.
    needleClock_->start(int(std::max<std::int64_t>(0, *due - needleTime_())));
}

void DashboardWindow::needleTick()
{
    // The dials moved in one tick reach the window system in one paint.
    const NeedleSchedule::Due due = needleSchedule_.take(needleTime_());
    // Fields held for this first step reach the screen in the same tick as the needles.
    showFieldsHeldForTheNeedles();
    if (due.powerTemperature) stepPowerAndTemperature();
    if (due.efficiency) stepEfficiency();
    runNeedleClock();
}

bool DashboardWindow::aNeedleWillMove() const
{
    for (Gauge g : {Gauge::Power, Gauge::Efficiency, Gauge::Temperature})
        if (!gauges_.atTarget(g)) return true;
    return false;
}

void DashboardWindow::showFieldsHeldForTheNeedles()
{
    if (heldForTheNeedles_) showReadout(*std::exchange(heldForTheNeedles_, std::nullopt));
}

void DashboardWindow::settleGauges()
{
    showFieldsHeldForTheNeedles();
    needleSchedule_.stopAll();
    needleClock_->stop();
    // Each step loop runs until the gauge reports no more movement. The views are updated once,
    // after both loops.
    while (gauges_.stepPowerAndTemperature()) {
    }
    while (gauges_.stepEfficiency()) {
    }
    showGaugePositions();
}

void DashboardWindow::showGaugePositions()
{
    for (Gauge g : {Gauge::Power, Gauge::Efficiency, Gauge::Temperature})
        gaugeViews_[static_cast<std::size_t>(g)]->showPosition(gauges_.position(g));
}

void DashboardWindow::hideEvent(QHideEvent* event)
{
    // Hidden needles go straight to their targets, so a window shown later has no stale travel to
    // make.
    settleGauges();
    // A minimised window is hidden too; only one the program put away
    // stops its fields.
    if (!event->spontaneous()) putAway_ = true;
    SkinnedWindow::hideEvent(event);
}

void DashboardWindow::showEvent(QShowEvent* event)
{
    putAway_ = false;
    // A readout kept while the window was put away is shown before the base class shows the
    // window.
    if (pendingReadout_) {
        showReadout(*pendingReadout_);
        pendingReadout_.reset();
    }
    SkinnedWindow::showEvent(event);
}

void DashboardWindow::moveNeedle(Gauge g)
{
    gaugeViews_[static_cast<std::size_t>(g)]->showPosition(gauges_.position(g));
}

void DashboardWindow::stepPowerAndTemperature()
{
    gauges_.stepPowerAndTemperature();
    moveNeedle(Gauge::Power);
    moveNeedle(Gauge::Temperature);
    // Each group leaves the schedule only when all of its needles are at their targets.
    if (gauges_.atTarget(Gauge::Power) && gauges_.atTarget(Gauge::Temperature))
        needleSchedule_.stop(NeedleSchedule::Group::PowerTemperature);
}

void DashboardWindow::stepEfficiency()
{
    gauges_.stepEfficiency();
    moveNeedle(Gauge::Efficiency);
    if (gauges_.atTarget(Gauge::Efficiency)) needleSchedule_.stop(NeedleSchedule::Group::Efficiency);
}

void DashboardWindow::hoverReset()
{
    SkinnedWindow::hoverReset();
    findChild<chrome::PictureLabel*>(QStringLiteral("Image2"))->showPicture(imageList2_.at(7), 7);
    // Pictures are put back only when some area was hovered, since otherwise none was changed.
    if (hoverArea_ != 0) {
        if (lastButtonIndex_ >= 0 && lastButtonIndex_ < 4)
            BLabel_[lastButtonIndex_]->showPicture(imageList2_.at(10), 10);
        LabelA_[lastPlusIndex_]->showPicture(imageList2_.at(16), 16);
        LabelB_[lastMinusIndex_]->showPicture(imageList2_.at(13), 13);
    }
    hoverArea_ = 0;
    bottonB_num_ = 0;
    // 5 lies outside 0 to 3, so it means no button, and the range checks skip it.
    lastButtonIndex_ = 5;
    for (auto* bubble : tooltips_) bubble->hide();
    lbltooltip_txt_->hide();
}

void DashboardWindow::backgroundPressed(Qt::MouseButton)
{
    raise();
    activateWindow();
}

void DashboardWindow::minimiseButtonClicked()
{
    // The window is raised and activated before it is minimised.
    raise();
    activateWindow();
    showMinimized();
}

void DashboardWindow::closeButtonClicked()
{
    std::string error;
    const auto status = settings::writeSettingsFile(setup_.settingsPath, setup_.settings.values(), &error);
    // Only a refused write opens a box. Other failures pass without a word, and end_ runs either
    // way.
    if (status == WriteStatus::AccessDenied) {
        QMessageBox box(
            QMessageBox::Critical, QStringLiteral("TALVORN"),
            QString::fromUtf8(settings::kFailureMessage.data(), static_cast<int>(settings::kFailureMessage.size())),
            QMessageBox::Ok, this);
        box.exec();
    }
    if (end_) end_();
}

void DashboardWindow::closeEvent(QCloseEvent* event)
{
    // Closed by any other means: the program ends without writing.
    event->accept();
    if (end_) end_();
}

QWidget* DashboardWindow::openDialog(int index)
{
    settings::DialogWindow* dialog = nullptr;
    switch (index) {
        // After a reset the settings file is read again through readSetting.
        case 0: dialog = new settings::ResetWindow(setup_.settingsPath, [this] { readSetting(); }); break;
        case 1: dialog = new settings::ProductWindow; break;
        case 2: {
            // The save dialog gets functions, not values, so it reads the telemetry, rail mode and
            // settings as they are when it saves.
            settings::SaveWindow::Snapshot snapshot{[this] { return telemetry_; },
                                                    [this] { return setup_.settings.railMode(); },
                                                    [this] { return setup_.settings.values(); }, setup_.locale};
            // The program's folder when it may be written, else beside the settings.
            QString folder = QCoreApplication::applicationDirPath();
            // Records go to the program's folder when it can be written, else to the settings
            // file's folder.
            if (!QFileInfo(folder).isWritable())
                folder = QString::fromStdString(setup_.settingsPath.parent_path().string());
            dialog = new settings::SaveWindow(
                std::move(snapshot), folder,
                chooseRecordFile_ ? chooseRecordFile_ : settings::SaveWindow::systemFileChooser());
            break;
        }
        case 3:
            // The usage dialog edits usageFactors_; when it closes, the copies take its values.
            usageFactors_ = {co2FactorCopy_, fareCopy_};
            dialog = new settings::UsageWindow(
                telemetry_, [this] { return telemetry_; }, uptime_ ? uptime_() : millisecondsSinceBoot(), usageFactors_,
                setup_.settings, setup_.settingsPath, setup_.locale);
            connect(dialog, &settings::DialogWindow::closed, this, [this] {
                co2FactorCopy_ = usageFactors_.co2;
                fareCopy_ = usageFactors_.fare;
            });
            break;
        // An index outside 0 to 3 opens nothing and returns null.
        default: return nullptr;
    }
    dialog->open(this);
    return dialog;
}

void DashboardWindow::readSetting()
{
    auto outcome = settings::readSettingsFile(setup_.settingsPath, setup_.locale);
    // A settings file that can't be read is reported and ends the program through end_.
    if (!outcome.values) {
        chrome::showFileFailure(this);
        if (end_) end_();
        return;
    }
    setup_.settings.replace(std::move(*outcome.values));
    showSettings();
    // Once start-up activation is done, the stored fine-tune steps and rail mode are made due
    // again, as helpTick first does.
    if (focusClickDone_) setup_.engine.clearSetVolNum();
}

}  // namespace kvrns::dashboard

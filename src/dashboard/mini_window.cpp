/*
 * Builds the mini window's skinned face with three captioned readouts and a temperature badge, and
 * fills them from the telemetry hook on every showing and on every third cycle while visible.
 * Places are given in twips and converted through twips(); the pictures and labels let the mouse
 * through, so drags, the right-button menu and double-clicks reach the window itself. Keys and
 * clicks hand off to the hooks, any of which may be empty.
 */
#include "dashboard/mini_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <cmath>

#include "chrome/picture_label.h"
#include "chrome/skin_pictures.h"

namespace kvrns::dashboard {
namespace {

const QString kPictures = QStringLiteral(":/assets/dialogs/");

QPixmap badgePicture(int number)
{
    static const char* names[] = {"mini_temperature_cool.png", "mini_temperature_warm.png", "mini_temperature_hot.png"};
    // Only pictures 3 to 5 have a name; number 3 picks the first entry.
    return chrome::skinPicture(kPictures + QLatin1String(names[number - 3]));
}

}  // namespace

MiniWindow::MiniWindow(Hooks hooks, QWidget* parent) : SkinnedWindow(parent), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("Smallfrm"));
    setWindowTitle(QStringLiteral("TALVORN"));
    setSkin(chrome::skinPicture(kPictures + QStringLiteral("mini.png")));
    // Without a skin picture the window takes its size from these twips instead of from the skin.
    if (skin().isNull()) setFixedSize(twips().px(3225), twips().px(1185));
    // Only the left button drags this window; the right one opens its menu.
    setDragButtons({Qt::LeftButton, Qt::LeftButton, Qt::LeftButton});

    const QStringList captions{QStringLiteral("Total Output"), QStringLiteral("Eff."), QStringLiteral("Tem.")};
    const QRect captionPlaces[] = {{120, 405, 1335, 255}, {1560, 405, 375, 255}, {2280, 405, 375, 255}};
    const QRect boxPlaces[] = {{375, 630, 990, 345}, {1560, 630, 765, 345}, {2520, 525, 540, 540}};
    const QRect valuePlaces[] = {{360, 635, 975, 375}, {1560, 630, 735, 375}, {2535, 615, 495, 375}};
    for (int i = 0; i < 3; ++i) {
        auto* box = new chrome::PictureLabel(this);
        box->setObjectName(QStringLiteral("Label1(%1)").arg(i));
        box->setGeometry(twips().rect(boxPlaces[i].x(), boxPlaces[i].y(), boxPlaces[i].width(), boxPlaces[i].height()));
        box->setAttribute(Qt::WA_TransparentForMouseEvents);  // the whole face handles the mouse
        // The first two boxes show fixed pictures 1 and 2; the third is kept as the badge that
        // refresh changes.
        if (i < 2)
            box->showPicture(chrome::skinPicture(kPictures + (i == 0 ? QStringLiteral("mini_power.png")
                                                                     : QStringLiteral("mini_efficiency.png"))),
                             i + 1);
        else
            badge_ = box;
        addLabel(QStringLiteral("ALabel(%1)").arg(i), captions[i], captionPlaces[i], QStringLiteral("Arial"), 8, true,
                 Qt::white, Qt::AlignHCenter | Qt::AlignTop)
            ->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    for (int i = 0; i < 3; ++i) {
        // Fixed sizes, not scaled with the screen.
        values_[i] = addLabel(QStringLiteral("Label1_txt(%1)").arg(i), {}, valuePlaces[i], QStringLiteral("Arial"), 14,
                              true, Qt::white, Qt::AlignHCenter | Qt::AlignTop);
        QFont font = values_[i]->font();
        font.setPointSizeF(14);
        values_[i]->setFont(font);
        values_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Badge 3 until the first refresh reads a temperature.
    badge_->showPicture(badgePicture(3), 3);
    // Not a dialog: Escape leaves it up; Enter brings the dashboard back
    // as a double-click does, the menu key opens its menu.
    setClosedByKeys(false, false);
    setAccessibleDescription(QStringLiteral("Enter shows the dashboard; the menu key opens the menu"));
}

void MiniWindow::showBeside(const QRect& screenArea)
{
    if (!placed_) {
        placed_ = true;
        // 200 twips from the right edge, 800 above the bottom.
        move(screenArea.right() + 1 - width() - twips().px(200), screenArea.bottom() + 1 - height() - twips().px(800));
    }
    show();
    raise();
    activateWindow();
}

void MiniWindow::showEvent(QShowEvent* event)
{
    // Every showing starts with fresh readings and a cycle count back at 0.
    refresh();
    SkinnedWindow::showEvent(event);
}

void MiniWindow::hideEvent(QHideEvent* event)
{
    SkinnedWindow::hideEvent(event);
}

void MiniWindow::cycleEnded()
{
    // A hidden window neither counts nor refreshes, since the short-circuit skips the increment;
    // while shown, the third counted cycle refreshes and refresh resets the count.
    if (!isVisible() || ++cyclesSinceRefresh_ < kCyclesPerRefresh) return;
    refresh();
}

int MiniWindow::badgeFor(const std::string& temperature, NumberLocale locale)
{
    // A text that does not parse counts as 0, giving badge 3; 60.9 floors to 60 for badge 3, 85.5
    // to 85 for badge 4, and 86 gives 5.
    const double t = std::floor(parseNumber(temperature, locale).value_or(0));
    return t <= 60 ? 3 : t <= 85 ? 4 : 5;
}

void MiniWindow::refresh()
{
    cyclesSinceRefresh_ = 0;
    // Without a telemetry hook the readouts show a default Telemetry's texts.
    const Telemetry t = hooks_.telemetry ? hooks_.telemetry() : Telemetry{};
    values_[0]->setText(QString::fromStdString(t.outputPower) + QLatin1Char('W'));
    values_[1]->setText(QString::fromStdString(t.efficiency) + QLatin1Char('%'));
    values_[2]->setText(QString::fromStdString(t.temperature));
    const QString read = QStringLiteral("Output power %1 W, efficiency %2 %, temperature %3 °C")
                             .arg(QString::fromStdString(t.outputPower), QString::fromStdString(t.efficiency),
                                  QString::fromStdString(t.temperature));
    if (accessibleName() != read) setAccessibleName(read);
    const int number = badgeFor(t.temperature, hooks_.locale);
    badge_->showPicture(badgePicture(number), number);
}

int MiniWindow::badge() const
{
    return badge_->shownIndex();
}

void MiniWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        raise();
        activateWindow();
        // The window is raised and activated before the menu opens at the clicked screen point;
        // other buttons go on to the base class.
        if (hooks_.popupMenu) hooks_.popupMenu(event->globalPosition().toPoint());
        return;
    }
    SkinnedWindow::mousePressEvent(event);
}

void MiniWindow::keyPressEvent(QKeyEvent* event)
{
    // Shift+F10 counts only with Shift alone held.
    const bool menu =
        event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menu && hooks_.popupMenu) {
        // From the keyboard there is no pointer position, so the menu opens at the window's
        // centre.
        hooks_.popupMenu(mapToGlobal(rect().center()));
        return;
    }
    // Without a showDashboard hook Enter falls through to the base class; with one, the window
    // hides after the dashboard shows.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && hooks_.showDashboard) {
        hooks_.showDashboard();
        hide();
        return;
    }
    SkinnedWindow::keyPressEvent(event);
}

void MiniWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only the left button counts; the window hides even when no showDashboard hook is set.
    if (event->button() != Qt::LeftButton) return;
    if (hooks_.showDashboard) hooks_.showDashboard();
    hide();
}

void MiniWindow::closeEvent(QCloseEvent* event)
{
    // Closing the mini window puts it away; the program keeps watching the
    // supply from wherever it goes (the tray, else the dashboard).
    event->accept();
    // The event is accepted before the hook runs, so the window closes whether or not a closed
    // hook exists.
    if (hooks_.closed) hooks_.closed();
}

}  // namespace kvrns::dashboard

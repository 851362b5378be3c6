/*
 * Shows a skinned start-up notice that closes itself five seconds after it last became active, or
 * at once when its button turns the notice off in the settings file. Each showing or reactivation
 * restarts the wait and, a tenth of a second later, raises and activates the window again. Closing
 * by any route stops the wait and emits finished once.
 */
#include "app/gui/intro_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "chrome/messages.h"
#include "chrome/skin_pictures.h"
#include "chrome/text_buttons.h"

namespace kvrns::app {

IntroWindow::IntroWindow(settings::SettingValues values, std::filesystem::path settingsPath, QWidget* parent)
    : SkinnedWindow(parent), values_(std::move(values)), settingsPath_(std::move(settingsPath))
{
    setObjectName(QStringLiteral("Titlefrm"));
    setWindowTitle(QStringLiteral("TALVORN"));
    setSkin(chrome::skinPicture(QStringLiteral(":/assets/dialogs/intro.png")));
    // The size is fixed here only when the skin picture is missing, taken from twip measures of
    // 11100 by 5925.
    if (skin().isNull()) setFixedSize(twips().px(11100), twips().px(5925));
    addDialogCaptionButtons({10005, 240}, {10365, 240});
    addLabel(QStringLiteral("Label1(1)"), QStringLiteral("TALVORN Kavorine (KVRNS)."), {1320, 2400, 8535, 375},
             QStringLiteral("Arial"), 16, true, palette().color(QPalette::WindowText), Qt::AlignHCenter | Qt::AlignTop);
    // This window numbers its button pictures the other way round.
    button_ = new chrome::TextButtons(this,
                                      {{{6960, 3120, 3525, 525},
                                        {7080, 3280, 3255, 255},
                                        QStringLiteral("Do not remind me again"),
                                        QStringLiteral("This notice will not show at the next start")}},
                                      QStringLiteral("Arial"), 12, palette().color(QPalette::WindowText), {9, 8, 7});
    connect(button_, &chrome::TextButtons::clicked, this, &IntroWindow::doNotRemind);

    // The wait is single-shot, so only the most recent activation's five seconds can close the
    // window.
    timer1_ = new QTimer(this);
    timer1_->setInterval(5000);
    timer1_->setSingleShot(true);
    connect(timer1_, &QTimer::timeout, this, &IntroWindow::waitOver);
    timer2_ = new QTimer(this);
    timer2_->setInterval(100);
    timer2_->setSingleShot(true);
    // A hundred milliseconds after each activation the window is brought to the front and
    // activated again.
    connect(timer2_, &QTimer::timeout, this, [this] {
        raise();
        activateWindow();
    });
    // Centres the window on the primary screen's available area; with no primary screen it stays
    // where it was placed.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void IntroWindow::showEvent(QShowEvent* event)
{
    SkinnedWindow::showEvent(event);
    activated();
}

void IntroWindow::changeEvent(QEvent* event)
{
    SkinnedWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) activated();
}

void IntroWindow::activated()
{
    // Each activation restarts the five-second wait.
    timer1_->start();
    timer2_->start();
}

void IntroWindow::doNotRemind()
{
    timer1_->stop();
    // Only AccessDenied shows a message; any other write failure closes the window without one.
    if (settings::writeSettingsLine(settingsPath_, settings::introOffLine(values_)) == WriteStatus::AccessDenied)
        chrome::showFileFailure(this);
    leave();
}

void IntroWindow::waitOver()
{
    leave();
}

void IntroWindow::leave()
{
    close();
}

void IntroWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Stopping the wait here keeps a pending timeout from calling close again after the window has
    // closed.
    timer1_->stop();
    // left_ makes finished fire once, whether the close came from the wait, the button or the
    // caption.
    if (!left_) {
        left_ = true;
        emit finished();
    }
}

void IntroWindow::hoverReset()
{
    SkinnedWindow::hoverReset();
    // The text button's hover state is cleared together with the window's own.
    button_->reset();
}

}  // namespace kvrns::app

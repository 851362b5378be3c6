// kvrns-window-probe WINDOW: opens one of the program's windows on the
// display it is given and says where it is, for the desktop tests to drive
// with xdotool and check by pixels. A line per change on stdout:
//   shown 0xWINDOW X Y WIDTH HEIGHT
//   active            (once it has the focus)
//   moved X Y
// WINDOW: product (a modal dialog), warning (a modal warning window).
#include <QApplication>
#include <QMoveEvent>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "settings/dialogs/settings_dialogs.h"
#include "warnings/warning_windows.h"

namespace {

// Reports the window's moves as they happen.
class MoveReporter : public QObject {
public:
    explicit MoveReporter(QWidget* window) : window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Move) {
            const QPoint at = window_->frameGeometry().topLeft();
            std::printf("moved %d %d\n", at.x(), at.y());
            std::fflush(stdout);
        }
        if (event->type() == QEvent::WindowActivate && !active_) {
            active_ = true;
            std::printf("active\n");
            std::fflush(stdout);
        }
        return false;
    }

private:
    QWidget* window_;
    bool active_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    kvrns::chrome::SkinnedWindow* window = nullptr;
    if (which == QLatin1String("product")) {
        auto* dialog = new kvrns::settings::ProductWindow;
        dialog->move(200, 150);
        dialog->open();
        window = dialog;
    } else if (which == QLatin1String("warning")) {
        auto* warning = new kvrns::warnings::WarningWindow(kvrns::warnings::WarningKind::OverTemperature, 0);
        warning->setWindowModality(Qt::ApplicationModal);
        warning->move(200, 150);
        warning->show();
        window = warning;
    } else {
        std::fprintf(stderr, "usage: kvrns-window-probe product|warning\n");
        return 64;
    }
    MoveReporter reporter(window);
    QTimer::singleShot(500, window, [window] {
        const QRect r = window->frameGeometry();
        std::printf("shown 0x%llx %d %d %d %d\n", static_cast<unsigned long long>(window->winId()), r.x(), r.y(),
                    r.width(), r.height());
        std::fflush(stdout);
    });
    QObject::connect(window, &QObject::destroyed, &app, &QApplication::quit);
    return app.exec();
}

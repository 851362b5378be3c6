// One dashboard on its own settings file and supply, offscreen, for the
// window tests: the test drives its polling ticks.
#pragma once

#include <QBackingStore>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "dashboard/dashboard_window.h"
#include "dashboard/engine_bridge.h"
#include "device/script_supply.h"
#include "settings/settings.h"

namespace kvrns::test {

// One dashboard on its own settings file and supply.
struct Rig {
    QTemporaryDir dir;
    std::filesystem::path settingsPath;
    settings::SettingsStore store;
    std::unique_ptr<dashboard::EngineBridge> bridge;
    std::unique_ptr<dashboard::DashboardWindow> window;
    int ended = 0;

    explicit Rig(std::unique_ptr<device::HidBackend> backend,
                 settings::SettingValues values = settings::defaultValues())
        : settingsPath(dir.filePath(QStringLiteral("TALVORN.txt")).toStdString()), store(values)
    {
        settings::writeSettingsFile(settingsPath, values);
        bridge = std::make_unique<dashboard::EngineBridge>(std::move(backend), store, NumberLocale{});
        window = std::make_unique<dashboard::DashboardWindow>(
            dashboard::DashboardWindow::Setup{store, *bridge, settingsPath, NumberLocale{}});
        window->setEnding([this] { ++ended; });
        window->load();
        window->stopPolling();  // the test is the clock
    }
    ~Rig()
    {
        window.reset();
        bridge.reset();
    }

    // One polling tick, waited for until its report has been shown.
    bool cycle()
    {
        QSignalSpy spy(bridge.get(), &dashboard::EngineBridge::tickReported);
        window->pollTick();
        return spy.wait(10000);
    }
    QString text(const QString& name) const
    {
        auto* label = window->findChild<QLabel*>(name);
        return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
    }
    QColor colour(const QString& name) const
    {
        return window->findChild<QLabel*>(name)->palette().color(QPalette::WindowText);
    }
    bool visible(const QString& name) const { return !window->findChild<QWidget*>(name)->isHidden(); }
};

// What the window system was last given for `widget`: its window's backing
// store as painted so far, not a fresh paint, so a change that never reached
// the screen shows as a stale picture. Empty where the store is not an image.
inline QImage shownOnScreen(QWidget* widget)
{
    QCoreApplication::sendPostedEvents();  // the pending paints
    QWidget* window = widget->window();
    QPaintDevice* store = window->backingStore() ? window->backingStore()->paintDevice() : nullptr;
    if (!store || store->devType() != QInternal::Image) return {};
    const QImage& whole = *static_cast<QImage*>(store);
    const qreal ratio = whole.devicePixelRatio();
    const QRect place(
        QRectF(QPointF(widget->mapTo(window, QPoint(0, 0))) * ratio, QSizeF(widget->size()) * ratio).toRect());
    return whole.copy(place).convertToFormat(QImage::Format_RGB32);
}

std::unique_ptr<device::HidBackend> script(const std::string& text)
{
    return device::ScriptSupply::fromText(text);
}

}  // namespace kvrns::test

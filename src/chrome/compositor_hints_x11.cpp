/*
 * Marks a window on X11 so that compositors reading _COMPTON_SHADOW draw no shadow under it; off
 * X11 it returns at once.
 */
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>

#include "chrome/compositor_hints.h"

namespace kvrns::chrome {

void castNoShadow(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;  // not on X11 (Wayland, offscreen)
    xcb_connection_t* connection = x11->connection();
    const char* name = "_COMPTON_SHADOW";
    // The atom is interned with only_if_exists 0, so it is created when missing; xcb allocates the
    // reply with malloc, and it is freed below.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    if (!atom) return;
    const std::uint32_t none = 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom->atom, XCB_ATOM_CARDINAL,
                        32, 1, &none);
    std::free(atom);
    // Flushes so the request leaves now instead of waiting in xcb's buffer.
    xcb_flush(connection);
}

}  // namespace kvrns::chrome

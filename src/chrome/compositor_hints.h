// What a window tells the desktop's compositor about itself, where the
// window system has a way to say it.
#pragma once

class QWidget;

namespace kvrns::chrome {

// The window casts no shadow: a one-pixel outline shaped to its frame would
// otherwise darken the whole rectangle under it (picom and compton draw a
// shadow under a shaped window's bounds). On X11 this is _COMPTON_SHADOW = 0,
// which picom and compton read; elsewhere it does nothing.
void castNoShadow(QWidget* window);

}  // namespace kvrns::chrome

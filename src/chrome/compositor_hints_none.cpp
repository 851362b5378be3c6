#include "chrome/compositor_hints.h"

namespace kvrns::chrome {

// Windows draws no shadow under a frameless tool window, and Wayland
// compositors are handed the drag instead of an outline.
void castNoShadow(QWidget*) {}

}  // namespace kvrns::chrome

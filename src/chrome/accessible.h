// How the skinned windows show themselves to assistive tools (screen
// readers, through AT-SPI on Linux and UI Automation on Windows): picture
// controls as push buttons that can be pressed, readouts as text, warning
// windows as alerts. Qt asks the interfaces of its own widgets; these cover
// ours, which paint pictures where Qt would expect buttons.
#pragma once

#include <QAccessible>

class QWidget;

namespace kvrns::chrome {

// Once, before the first window is shown.
void installAccessibleInterfaces();

// The role a widget takes for assistive tools, where its class would give
// the wrong one (a readout drawn as a picture, a warning window). Set before
// its accessible name.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// Tells assistive tools that `window` has just come up with something to be
// read at once: a raised warning.
void announceAlert(QWidget* window);

// The skin's focus mark over a control that has the focus: a one-pixel
// frame of light and dark dots in turn, seen on any picture, changing none.
void paintFocusFrame(QWidget* control);

}  // namespace kvrns::chrome

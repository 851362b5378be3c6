#pragma once

class QWidget;
class QString;
class QMessageBox;

namespace kvrns::chrome {

// A message box with the error icon under the program's title "TALVORN".
void showError(QWidget* parent, const QString& text);
// "The File permission denied or read only", the one message for every
// file that cannot be written or read.
void showFileFailure(QWidget* parent);

// A message box with the warning icon under "TALVORN" that does not wait
// for the user: it goes when closed. The caller opens it.
QMessageBox* warningBox(QWidget* parent, const QString& text);

// A notice with the information icon under "TALVORN", a window of its own
// placed by the desktop, so it covers none of the program's windows; shown
// at once, gone when closed.
QMessageBox* showNotice(const QString& text);

}  // namespace kvrns::chrome

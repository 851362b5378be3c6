/*
 * Shows the program's message boxes, all titled TALVORN.
 */
#include "chrome/messages.h"

#include <QMessageBox>

namespace kvrns::chrome {

void showError(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("TALVORN"), text, QMessageBox::Ok, parent);
    // Blocks in a local event loop until the box is closed.
    box.exec();
}

QMessageBox* warningBox(QWidget* parent, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("TALVORN"), text, QMessageBox::Ok, parent);
    // Deletes itself when closed; the caller must show it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

QMessageBox* showNotice(const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("TALVORN"), text, QMessageBox::Ok);
    // The returned pointer is valid only until the user closes the box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return box;
}

void showFileFailure(QWidget* parent)
{
    showError(parent, QStringLiteral("The File permission denied or read only"));
}

}  // namespace kvrns::chrome

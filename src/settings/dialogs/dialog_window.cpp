/*
 * Sets up the common settings dialog: object name, title, application modality, deletion on close,
 * a skin scaled from a resource picture, caption buttons and a delayed activation. open() orders
 * the tab stops by layout and centres the dialog, and closing it emits closed().
 */
#include "settings/dialogs/dialog_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "chrome/skin_pictures.h"

namespace kvrns::settings {

DialogWindow::DialogWindow(const QString& objectName, const QString& background, QSize sizeTwips, int activationDelayMs,
                           QWidget* parent)
    : SkinnedWindow(parent)
{
    setObjectName(objectName);
    setWindowTitle(QStringLiteral("TALVORN"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    const QPixmap skin = chrome::skinPicture(QStringLiteral(":/assets/dialogs/") + background);
    const QSize size(sizeTwips.width() / chrome::kTwipsPerPixelAt96, sizeTwips.height() / chrome::kTwipsPerPixelAt96);
    setSkin(chrome::stretchedTo(skin, size));
    // With no picture the window still gets the size the twips give.
    if (skin.isNull()) setFixedSize(twips().px(sizeTwips.width()), twips().px(sizeTwips.height()));
    addDialogCaptionButtons({8760, 330}, {9120, 330});
    activateAfter(activationDelayMs);
}

void DialogWindow::open(const QWidget* over)
{
    orderTabsByLayout();
    showCentredOver(over);
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closed();
}

}  // namespace kvrns::settings

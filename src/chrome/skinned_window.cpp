#include "chrome/skinned_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "chrome/accessible.h"
#include "chrome/drag_outline.h"
#include "chrome/picture_label.h"
#include "chrome/skin_pictures.h"

namespace kvrns::chrome {
namespace {

float screenScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1.0f;
    // The density the windows are laid out at. A desktop scaled to 125 or
    // 200 % gives Qt a device pixel ratio and leaves this at 96, so windows
    // grow with the desktop and the pictures come from the denser set; a
    // screen that only reports more dots per inch keeps the skin's pixel size.
    return displayScale(screen->logicalDotsPerInchX());
}

// The face with its key-coloured pixels made transparent, for platforms
// that composite windows by their alpha and ignore shapes (Wayland).
QImage keyedOut(const QImage& face)
{
    QImage image = face.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = SkinColourKey.rgb();
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (row[x] == key) row[x] = qRgba(0, 0, 0, 0);
    }
    return image;
}

QRegion keyRegion(const QImage& face)
{
    // Runs of kept pixels, row by row, in the window's coordinates: a pixel
    // is a hole when the face's pixel under its centre is the key colour or
    // fully transparent (a 200 % face has four pixels under each).
    const QImage image = face.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = SkinColourKey.rgb();
    const qreal ratio = face.devicePixelRatio();
    const QSize size = face.deviceIndependentSize().toSize();
    auto kept = [&](const QRgb* row, int x) {
        const QRgb pixel = row[std::min(image.width() - 1, int((x + 0.5) * ratio))];
        return qAlpha(pixel) != 0 && pixel != key;
    };
    QRegion region;
    for (int y = 0; y < size.height(); ++y) {
        const auto* row =
            reinterpret_cast<const QRgb*>(image.constScanLine(std::min(image.height() - 1, int((y + 0.5) * ratio))));
        int x = 0;
        while (x < size.width()) {
            while (x < size.width() && !kept(row, x)) ++x;
            const int start = x;
            while (x < size.width() && kept(row, x)) ++x;
            if (x > start) region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

}  // namespace

SkinnedWindow::SkinnedWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), twips_(screenScale())
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    // The window itself holds the focus until Tab moves it to a control, so
    // no control wears the focus mark before the keyboard is used, and
    // Escape reaches the window.
    setFocusPolicy(Qt::ClickFocus);
    // A frameless widget would be a "filler" to assistive tools.
    setAccessibleRole(this, QAccessible::Window);
}

void SkinnedWindow::showEvent(QShowEvent* event)
{
    if (!focusWidget()) setFocus(Qt::OtherFocusReason);
    QWidget::showEvent(event);
}

SkinnedWindow::~SkinnedWindow() = default;

bool SkinnedWindow::canPlaceWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void SkinnedWindow::setSkin(const QPixmap& skin)
{
    const QSize picture = logicalSize(skin);
    const QSize size(twips_.px(picture.width() * kTwipsPerPixelAt96), twips_.px(picture.height() * kTwipsPerPixelAt96));
    const QImage face = keyedOut(stretchedTo(skin, size).toImage());
    skin_ = QPixmap::fromImage(face);
    setFixedSize(size);
    // The shape keeps clicks falling through the holes, and makes them
    // where nothing composites (X11 without a compositor).
    setMask(keyRegion(face));
    update();
}

void SkinnedWindow::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The 200 % face shown at 125 or 150 % is scaled down smoothly.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // One rectangle at a time: cheaper for the raster engine than one clip
    // made of the many small rectangles a cycle's fields change.
    for (const QRect& part : event->region()) {
        painter.setClipRect(part);
        painter.drawPixmap(0, 0, skin_);
    }
}

QLabel* SkinnedWindow::addLabel(const QString& name, const QString& text, QRect r, const QString& family, double points,
                                bool bold, QColor colour, Qt::Alignment align)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    label->setGeometry(twips_.rect(r.x(), r.y(), r.width(), r.height()));
    QFont font(family);
    font.setPointSizeF(twips_.points(points));
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(align);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

void SkinnedWindow::addDialogCaptionButtons(QPoint minimiseAt, QPoint closeAt)
{
    const QString d = QStringLiteral(":/assets/warnings/");
    auto pictures = [&d](const char* name) {
        return ButtonPictures{chrome::skinPicture(d + QLatin1String(name) + QStringLiteral("_normal.png")),
                              chrome::skinPicture(d + QLatin1String(name) + QStringLiteral("_pressed.png")),
                              chrome::skinPicture(d + QLatin1String(name) + QStringLiteral("_hover.png"))};
    };
    addMinimiseButton(pictures("minimise"), minimiseAt)->setObjectName(QStringLiteral("Image1"));
    addCloseButton(pictures("close"), closeAt)->setObjectName(QStringLiteral("Image3"));
}

void SkinnedWindow::setClosedByKeys(bool escape, bool enter)
{
    escapeCloses_ = escape;
    enterCloses_ = enter;
}

void SkinnedWindow::keyPressEvent(QKeyEvent* event)
{
    // Keys a focused control did not take (a text box passes Escape and
    // Enter on) close the window as its close button would.
    const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                       (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    if ((escapeCloses_ && (escape || event->matches(QKeySequence::Close))) || (enterCloses_ && enter)) {
        event->accept();
        closeButtonClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SkinnedWindow::orderTabsByLayout()
{
    QList<QWidget*> controls;
    for (QWidget* child : findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus) controls << child;
    // One row holds the controls whose middles lie within half the
    // smaller one's height of each other.
    std::stable_sort(controls.begin(), controls.end(), [](const QWidget* a, const QWidget* b) {
        const QRect ra = a->geometry(), rb = b->geometry();
        const int tolerance = std::min(ra.height(), rb.height()) / 2;
        if (std::abs(ra.center().y() - rb.center().y()) > tolerance) return ra.center().y() < rb.center().y();
        return ra.left() < rb.left();
    });
    for (int i = 1; i < controls.size(); ++i) setTabOrder(controls[i - 1], controls[i]);
}

void SkinnedWindow::showCentredOver(const QWidget* over)
{
    const bool overShown = over && over->isVisible() && !over->isMinimized();
    const QScreen* screen = overShown ? over->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QPoint centre = overShown ? over->frameGeometry().center() : area.center();
        QRect placed(QPoint(0, 0), frameGeometry().size());
        placed.moveCenter(centre);
        // Wholly on the screen, even over a dashboard half off it.
        placed.moveLeft(std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() - placed.width())));
        placed.moveTop(std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() - placed.height())));
        move(placed.topLeft());
    }
    show();
}

void SkinnedWindow::activateAfter(int delayMs)
{
    QTimer::singleShot(delayMs, this, [this] {
        // Where the first design clicked at fixed screen coordinates, the
        // toolkit raises and focuses the window wherever it is.
        raise();
        activateWindow();
        activationDone_ = true;
        emit activated();
    });
}

PictureLabel* SkinnedWindow::makeCaptionButton(const ButtonPictures& pictures, QPoint twipsAt)
{
    auto* label = new PictureLabel(this);
    label->setGeometry(twips_.rect(twipsAt.x(), twipsAt.y(), 300, 300));
    label->showPicture(pictures.normal, 1);
    captionButtons_.append({label, pictures});
    connect(label, &PictureLabel::pointerMoved, this, [this, label] { showHover(label); });
    connect(label, &PictureLabel::pressed, this, [pictures, label] { label->showPicture(pictures.pressed, 2); });
    connect(label, &PictureLabel::released, this, [pictures, label] { label->showPicture(pictures.normal, 1); });
    return label;
}

PictureLabel* SkinnedWindow::addCaptionButton(const ButtonPictures& pictures, QPoint twipsAt)
{
    return makeCaptionButton(pictures, twipsAt);
}

PictureLabel* SkinnedWindow::addMinimiseButton(const ButtonPictures& pictures, QPoint twipsAt)
{
    PictureLabel* button = makeCaptionButton(pictures, twipsAt);
    button->makeControl(QStringLiteral("Minimise"), QStringLiteral("Minimises the window"));
    connect(button, &PictureLabel::clicked, this, [this] { minimiseButtonClicked(); });
    return button;
}

PictureLabel* SkinnedWindow::addCloseButton(const ButtonPictures& pictures, QPoint twipsAt)
{
    PictureLabel* button = makeCaptionButton(pictures, twipsAt);
    button->makeControl(QStringLiteral("Close"), QStringLiteral("Closes the window"));
    connect(button, &PictureLabel::clicked, this, [this] { closeButtonClicked(); });
    return button;
}

void SkinnedWindow::showHover(PictureLabel* hovered)
{
    // The button under the pointer shows its hover picture, the others
    // their normal one; leaving across the window's edge changes nothing.
    for (const auto& button : captionButtons_)
        button.label->showPicture(button.label == hovered ? button.pictures.hover : button.pictures.normal,
                                  button.label == hovered ? 3 : 1);
}

void SkinnedWindow::hoverReset()
{
    showHover(nullptr);
}

void SkinnedWindow::addDragHandle(PictureLabel* handle)
{
    connect(handle, &PictureLabel::pressed, this, [this, handle](Qt::MouseButton button, QPoint at) {
        QMouseEvent event(QEvent::MouseButtonPress, handle->mapTo(this, at), handle->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        beginDrag(&event);
    });
    connect(handle, &PictureLabel::pointerMoved, this, [this, handle](Qt::MouseButtons held, QPoint at) {
        QMouseEvent event(QEvent::MouseMove, handle->mapTo(this, at), handle->mapToGlobal(at), Qt::NoButton, held,
                          Qt::NoModifier);
        followDrag(&event);
    });
    connect(handle, &PictureLabel::released, this, [this, handle](Qt::MouseButton button, QPoint at) {
        QMouseEvent event(QEvent::MouseButtonRelease, handle->mapTo(this, at), handle->mapToGlobal(at), button,
                          Qt::NoButton, Qt::NoModifier);
        endDrag(&event);
    });
}

double SkinnedWindow::twipsPerPixel() const
{
    const QScreen* s = screen();
    const double dpi = s ? s->logicalDotsPerInchX() : 96.0;
    return kTwipsPerInch / (dpi > 0 ? dpi : 96.0);
}

QPoint SkinnedWindow::eventTwips(QMouseEvent* event) const
{
    // Screen coordinates, so a drag handle and the background agree; only
    // differences count.
    const QPointF global = event->globalPosition();
    const double tpp = twipsPerPixel();
    return {roundHalfEven(global.x() * tpp), roundHalfEven(global.y() * tpp)};
}

void SkinnedWindow::mousePressEvent(QMouseEvent* event)
{
    backgroundPressed(event->button());
    beginDrag(event);
}

void SkinnedWindow::mouseMoveEvent(QMouseEvent* event)
{
    hoverReset();
    followDrag(event);
}

void SkinnedWindow::mouseReleaseEvent(QMouseEvent* event)
{
    endDrag(event);
}

void SkinnedWindow::beginDrag(QMouseEvent* event)
{
    if (!(dragButtons_.start & event->button())) return;
    if (!canPlaceWindows()) {
        // The compositor places windows here; let it move this one.
        if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
        return;
    }
    const double tpp = twipsPerPixel();
    drag_.begin(eventTwips(event), frameGeometry(), tpp, tpp);
    dragging_ = true;
}

void SkinnedWindow::followDrag(QMouseEvent* event)
{
    if (!dragging_ || event->buttons() != dragButtons_.follow) return;
    if (!outline_) outline_ = new DragOutline(this);
    outline_->showAt(drag_.move(eventTwips(event)));
}

void SkinnedWindow::endDrag(QMouseEvent* event)
{
    if (!dragging_ || !(dragButtons_.end & event->button())) return;
    dragging_ = false;
    if (outline_) outline_->hide();
    const QPoint topLeftTwips = drag_.end(eventTwips(event));
    const double tpp = twipsPerPixel();
    move(roundHalfEven(topLeftTwips.x() / tpp), roundHalfEven(topLeftTwips.y() / tpp));
}

}  // namespace kvrns::chrome

// A label that takes part in the skin's pointer handling: it reports moves,
// presses, releases and clicks to its window instead of letting them fall
// through to the background (where they would start a drag).
#pragma once

#include <QLabel>
#include <QPixmap>

namespace kvrns::chrome {

// What Space or Enter does on a control: a whole click (its press, release
// and click, so a control that acts on release acts), or a double-click.
enum class KeyAction { Click, DoubleClick };

class PictureLabel : public QLabel {
    Q_OBJECT
public:
    explicit PictureLabel(QWidget* parent = nullptr);

    // Makes the picture a control a keyboard and a screen reader can use:
    // reached by Tab (a click does not take the focus, so the skin looks as
    // it always did to the mouse), outlined while it has the focus, worked
    // with Space and Enter, a push button named `name` to assistive tools.
    void makeControl(const QString& name, const QString& description, KeyAction action = KeyAction::Click);
    bool isControl() const { return isControl_; }
    // What Space and Enter do; an assistive tool's "press" does the same.
    void activate();

    // Shows the picture stretched to the label's size.
    void showPicture(const QPixmap& picture);
    const QPixmap& shownPicture() const { return shown_; }
    // The pictures are already drawn greyed for the disabled state: shown as
    // they are, not greyed a second time by the style.
    void setPicturesShowDisabled(bool drawn) { picturesShowDisabled_ = drawn; }
    int shownIndex() const { return shownIndex_; }
    void showPicture(const QPixmap& picture, int index)
    {
        shownIndex_ = index;
        showPicture(picture);
    }

signals:
    void pointerMoved(Qt::MouseButtons held, QPoint position);
    void pressed(Qt::MouseButton button, QPoint position);
    void released(Qt::MouseButton button, QPoint position);
    void clicked(Qt::MouseButton button);  // a whole left-button click
    void doubleClicked();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool isControl_ = false;
    KeyAction keyAction_ = KeyAction::Click;
    bool picturesShowDisabled_ = false;
    QPixmap shown_;
    int shownIndex_ = 0;
    bool pressedInside_ = false;
};

}  // namespace kvrns::chrome

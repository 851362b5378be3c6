// The dotted outline that follows the pointer while a window is dragged;
// the window itself moves once, on release.
#pragma once

#include <QWidget>

namespace kvrns::chrome {

class DragOutline : public QWidget {
public:
    // `dragged` owns the outline: a window of its own, kept with it, so a
    // modal dragged window does not block its own outline.
    explicit DragOutline(QWidget* dragged);
    void showAt(const QRect& screenRect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool shadowless_ = false;
};

}  // namespace kvrns::chrome

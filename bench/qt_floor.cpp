// The least a Qt Widgets window spends showing what the dashboard shows:
// FIELDS short texts changed once a second and, on average, FRAMES frames of
// a needle each second, the fields reaching the screen with the first frame
// of their second as the dashboard's do. No skin, no device, no history:
// only the toolkit's paints and the wake-ups they need, so the dashboard's
// cost can be read against what any Qt Widgets window pays for the same
// refreshes.
//   kvrns_qt_floor [--fields N] [--frames F] [--labels]
// --labels draws each field as a QLabel (the toolkit's own way); without it
// all fields are one widget that paints only those whose text changed (the
// cheapest way the toolkit offers).
#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <vector>

namespace {

constexpr int kFieldWidth = 120;
constexpr int kFieldHeight = 24;
constexpr int kFrameMs = 20;

QRect fieldRect(int i)
{
    return {(i % 2) * (kFieldWidth + 30), (i / 2) * (kFieldHeight + 6), kFieldWidth, kFieldHeight};
}

// A reading that drifts the way a loaded supply's does: every field's last
// digits change from one second to the next.
QString fieldText(int second, int field)
{
    return QString::number(11.9 + 0.01 * ((second * 7 + field * 13) % 17), 'f', 2);
}

class FieldPanel : public QWidget {
public:
    FieldPanel(int fields, QWidget* parent) : QWidget(parent), texts_(std::size_t(fields)) {}

    void showSecond(int second)
    {
        for (int i = 0; i < int(texts_.size()); ++i) {
            QString text = fieldText(second, i);
            if (text == texts_[std::size_t(i)]) continue;
            texts_[std::size_t(i)] = std::move(text);
            update(fieldRect(i));
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        for (int i = 0; i < int(texts_.size()); ++i) {
            const QRect r = fieldRect(i);
            if (!event->region().intersects(r)) continue;
            painter.fillRect(r, Qt::white);
            painter.drawText(r, Qt::AlignRight | Qt::AlignVCenter, texts_[std::size_t(i)]);
        }
    }

private:
    std::vector<QString> texts_;
};

class Dial : public QWidget {
public:
    using QWidget::QWidget;

    // One frame: only the band the needle swept is painted again.
    void step()
    {
        angle_ = (angle_ + 3) % 360;
        update(rect().center().x() - 40, rect().center().y() - 40, 80, 80);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), Qt::darkGray);
        painter.setPen(QPen(Qt::red, 3));
        painter.translate(rect().center());
        painter.rotate(angle_);
        painter.drawLine(0, 0, 38, 0);
    }

private:
    int angle_ = 0;
};

class FloorWindow : public QWidget {
public:
    FloorWindow(int fields, double framesPerSecond, bool labels) : framesPerSecond_(framesPerSecond)
    {
        setWindowTitle(QStringLiteral("Qt floor"));
        setFixedSize(995, 712);  // the dashboard's size at 100 %
        for (int i = 0; i < 3; ++i) {
            auto* dial = new Dial(this);
            dial->setGeometry(20 + i * 190, 100, 180, 180);
            dials_.push_back(dial);
        }
        if (labels) {
            for (int i = 0; i < fields; ++i) {
                auto* label = new QLabel(this);
                label->setGeometry(fieldRect(i).translated(600, 40));
                label->setAutoFillBackground(true);
                labels_.push_back(label);
            }
        } else {
            panel_ = new FieldPanel(fields, this);
            panel_->setGeometry(600, 40, 2 * kFieldWidth + 30, ((fields + 1) / 2) * (kFieldHeight + 6));
        }
        connect(&cycle_, &QTimer::timeout, this, &FloorWindow::cycle);
        frameClock_.setTimerType(Qt::PreciseTimer);
        connect(&frameClock_, &QTimer::timeout, this, &FloorWindow::frame);
        cycle_.start(1000);
    }

private:
    void cycle()
    {
        ++second_;
        // FRAMES a second on average: this second's share of the running total.
        const auto total = [this](int s) { return int(std::floor(s * framesPerSecond_)); };
        framesDue_ = total(second_) - total(second_ - 1);
        fieldsHeld_ = true;
        if (framesDue_ == 0)
            showFields();
        else
            frameClock_.start(kFrameMs);
    }

    void frame()
    {
        if (fieldsHeld_) showFields();
        dials_[std::size_t(framesDue_ % 3)]->step();
        if (--framesDue_ == 0) frameClock_.stop();
    }

    void showFields()
    {
        fieldsHeld_ = false;
        if (panel_) panel_->showSecond(second_);
        for (int i = 0; i < int(labels_.size()); ++i) labels_[std::size_t(i)]->setText(fieldText(second_, i));
    }

    double framesPerSecond_;
    std::vector<Dial*> dials_;
    std::vector<QLabel*> labels_;
    FieldPanel* panel_ = nullptr;
    QTimer cycle_;
    QTimer frameClock_;
    int second_ = 0;
    int framesDue_ = 0;
    bool fieldsHeld_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption fields(QStringLiteral("fields"), QStringLiteral("texts changed each second"),
                                    QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption frames(QStringLiteral("frames"), QStringLiteral("needle frames a second"),
                                    QStringLiteral("F"), QStringLiteral("1.7"));
    const QCommandLineOption labels(QStringLiteral("labels"), QStringLiteral("each field a QLabel"));
    parser.addOptions({fields, frames, labels});
    parser.process(app);
    bool fieldsOk = false, framesOk = false;
    const int fieldCount = parser.value(fields).toInt(&fieldsOk);
    const double frameRate = parser.value(frames).toDouble(&framesOk);
    if (!fieldsOk || fieldCount < 0 || fieldCount > 200) qFatal("--fields: a whole number from 0 to 200");
    if (!framesOk || frameRate < 0 || frameRate > 40) qFatal("--frames: a number from 0 to 40");
    FloorWindow window(fieldCount, frameRate, parser.isSet(labels));
    window.show();
    return app.exec();
}

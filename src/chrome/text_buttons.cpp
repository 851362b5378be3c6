/*
 * Builds, for each spec, a picture label and a text label on the window; the window owns both as
 * their parent. Every picture shows one of three shared pixmaps chosen by a number. show maps the
 * number to its pixmap and stores it as the label's shownIndex, which shownNumber reads back. A
 * click on either part emits clicked with the button's index. Moving the pointer over either part
 * puts that button in hover and every other one back to normal.
 */
#include "chrome/text_buttons.h"

#include "chrome/picture_label.h"
#include "chrome/skin_pictures.h"

namespace kvrns::chrome {

TextButtons::TextButtons(SkinnedWindow* window, const std::vector<TextButtonSpec>& buttons, const QString& fontFamily,
                         double points, QColor colour, Numbers numbers)
    : QObject(window), numbers_(numbers)
{
    const QString d = QStringLiteral(":/assets/warnings/");
    normal_ = chrome::skinPicture(d + QStringLiteral("textbutton_normal.png"));
    pressed_ = chrome::skinPicture(d + QStringLiteral("textbutton_pressed.png"));
    hover_ = chrome::skinPicture(d + QStringLiteral("textbutton_hover.png"));
    const TwipScale& twips = window->twips();
    // With one button the object names have no suffix. With two they are "AALabel(0)",
    // "AALabel_txt(0)", "AALabel(1)" and so on.
    const bool single = buttons.size() == 1;

    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const int index = static_cast<int>(i);
        const QString suffix = single ? QString() : QStringLiteral("(%1)").arg(index);
        auto* picture = new PictureLabel(window);
        picture->setObjectName(QStringLiteral("AALabel") + suffix);
        const QRect p = buttons[i].pictureTwips;
        picture->setGeometry(twips.rect(p.x(), p.y(), p.width(), p.height()));
        auto* text = new PictureLabel(window);
        text->setObjectName(QStringLiteral("AALabel_txt") + suffix);
        const QRect t = buttons[i].textTwips;
        text->setGeometry(twips.rect(t.x(), t.y(), t.width(), t.height()));
        text->setText(buttons[i].text);
        text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QFont font(fontFamily);
        // The point size is scaled by the window's scale, like the twips geometry above.
        font.setPointSizeF(twips.points(points));
        font.setBold(true);
        text->setFont(font);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, colour);
        text->setPalette(palette);
        // The picture is the control; the text on it only says what it does.
        picture->makeControl(buttons[i].text, buttons[i].description);
        pictures_.push_back(picture);
        texts_.push_back(text);

        for (PictureLabel* part : {picture, text}) {
            // index is captured by value, so each lambda reports its own button.
            connect(part, &PictureLabel::clicked, this, [this, index](Qt::MouseButton) { emit clicked(index); });
            connect(part, &PictureLabel::pointerMoved, this, [this, index] {
                for (int other = 0; other < static_cast<int>(pictures_.size()); ++other)
                    show(other, other == index ? numbers_.hover : numbers_.normal);
            });
        }
        // Only the picture reacts to press and release; the text does not.
        connect(picture, &PictureLabel::pressed, this, [this, index] { show(index, numbers_.pressed); });
        // A release always goes back to normal, even if the pointer has left the picture.
        connect(picture, &PictureLabel::released, this, [this, index] { show(index, numbers_.normal); });
        // Starts each button on its normal picture, so shownNumber has a value before any pointer
        // event.
        show(index, numbers_.normal);
    }
}

void TextButtons::show(int index, int number)
{
    // Pressed is tested first, then hover, and any other number shows normal_. With the intro
    // numbers 9, 8, 7, the number 9 is neither 8 nor 7, so it shows normal_.
    const QPixmap& picture = number == numbers_.pressed ? pressed_ : number == numbers_.hover ? hover_ : normal_;
    pictures_[static_cast<std::size_t>(index)]->showPicture(picture, number);
}

int TextButtons::shownNumber(int index) const
{
    // index must be below the number of buttons; operator[] does no bounds check.
    return pictures_[static_cast<std::size_t>(index)]->shownIndex();
}

void TextButtons::reset()
{
    for (int i = 0; i < static_cast<int>(pictures_.size()); ++i) show(i, numbers_.normal);
}

}  // namespace kvrns::chrome

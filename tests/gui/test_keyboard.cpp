// The skinned windows by keyboard and to assistive tools, offscreen on a
// 1920 x 1080 screen: Tab order and the focus mark, Space and Enter on the
// picture controls, the keys that close and quit, accessible names, roles
// and actions, dialogs placed over the dashboard, the mini window's captions.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "chrome/accessible.h"
#include "chrome/picture_label.h"
#include "dashboard/gauge_view.h"
#include "dashboard/mini_window.h"
#include "support/dashboard_rig.h"
#include "support/temp_dir.h"
#include "warnings/warning_windows.h"

using namespace kvrns;
using chrome::PictureLabel;

namespace {

// Builds a rig that replays the status script, then shows and activates its dashboard. Each test
// makes its own rig, and the rig is destroyed when that test returns, so no window state carries
// over from one test to the next.
std::unique_ptr<test::Rig> shownRig()
{
    auto rig = std::make_unique<test::Rig>(test::script(test::readFile(KVRNS_TEST_DATA "/status.script")));
    rig->window->stopPolling();  // the test is the clock
    rig->window->show();
    rig->window->activateWindow();
    return rig;
}

// Returns the first top-level widget with this object name that is visible, or null. A dialog that
// has been closed but still exists does not count, which lets the tests use this lookup to check
// that a dialog closed.
QWidget* shownWindow(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// Sends the key to whatever holds focus at the moment of the call, so a run of presses follows
// focus as it moves. If nothing has focus, the QVERIFY fails and returns from this helper only.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, key, modifiers);
}

}  // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tabFollowsTheLayoutAndTheMarkChangesNoPicture();
    void spaceAndEnterWorkTheControls();
    void dialogsCloseByKeysAndOpenOverTheDashboard();
    void ctrlQQuitsAndEscapeLeavesTheDashboard();
    void assistiveToolsSeeButtonsAndReadings();
    void aWarningIsAnAlert();
    void miniWindowCaptionsShareABaseline();
};

// Runs once before all test functions, so every later accessibility query sees the installed
// interfaces.
void TestKeyboard::initTestCase()
{
    chrome::installAccessibleInterfaces();
}

void TestKeyboard::tabFollowsTheLayoutAndTheMarkChangesNoPicture()
{
    auto rig = shownRig();
    // Key events reach the focus widget only once the window is active, so each test waits for
    // that before pressing anything.
    QVERIFY(QTest::qWaitForWindowActive(rig->window.get()));
    // Nothing wears the mark before the keyboard is used.
    QCOMPARE(QApplication::focusWidget(), rig->window.get());

    // Grabbed before any Tab, this image is the title picture without the focus mark, kept for
    // comparison later.
    auto* title = rig->window->findChild<PictureLabel*>(QStringLiteral("picTitleBar"));
    const QImage unfocused = title->grab().toImage();
    QStringList visited;
    // Twenty-six presses, one for each name in the expected list.
    for (int i = 0; i < 26; ++i) {
        press(Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    const QStringList expected{"picTitleBar", "Image1",    "Image2",     "Image3",     "QLabel1",    "QLabel2",
                               "QLabel3",     "BLabel(0)", "BLabel(1)",  "BLabel(2)",  "BLabel(3)",  "LabelA(0)",
                               "LabelB(0)",   "LabelA(1)", "LabelB(1)",  "LabelA(2)",  "LabelB(2)",  "LabelA(3)",
                               "LabelB(3)",   "Image14",   "LabelA(10)", "LabelB(10)", "LabelA(11)", "LabelB(11)",
                               "LabelA(12)",  "LabelB(12)"};
    QCOMPARE(visited, expected);
    for (int i = 0; i < 3; ++i) press(Qt::Key_Tab);  // +12V warning point, then round to the start
    // Three more Tabs land back on the title, so the whole cycle is 28 stops long; Backtab from
    // the title confirms the last stop.
    QCOMPARE(QApplication::focusWidget(), title);
    press(Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("LabelB(13)"));
    // Tab again to put focus back on the title, so the next grab shows the focus mark.
    press(Qt::Key_Tab);

    // The mark is a frame on the edge; inside it the picture is untouched.
    const QImage focused = title->grab().toImage();
    QCOMPARE(focused.size(), unfocused.size());
    // The grab is in device pixels, so the widget rectangle shrunk by one pixel per side is scaled
    // by the ratio. For a 200 x 20 title at ratio 2, the inner rectangle (1,1) 198 x 18 becomes
    // (2,2) 396 x 36 in the image.
    const qreal ratio = focused.devicePixelRatio();
    const QRect inside = QRectF(QRectF(title->rect().adjusted(1, 1, -1, -1)).topLeft() * ratio,
                                QSizeF(title->rect().adjusted(1, 1, -1, -1).size()) * ratio)
                             .toRect();
    QCOMPARE(focused.copy(inside), unfocused.copy(inside));
    int changedOnEdge = 0;
    // Counts how many pixels in the top image row differ between the two grabs; more than a
    // quarter of the width must change.
    for (int x = 0; x < focused.width(); ++x) changedOnEdge += focused.pixel(x, 0) != unfocused.pixel(x, 0);
    QVERIFY2(changedOnEdge > focused.width() / 4, "the frame shows");
}

void TestKeyboard::spaceAndEnterWorkTheControls()
{
    auto rig = shownRig();
    QVERIFY(QTest::qWaitForWindowActive(rig->window.get()));
    // A warning-point arrow acts on Space as on a click.
    auto* minus = rig->window->findChild<PictureLabel*>(QStringLiteral("LabelB(11)"));
    // The readout before the press, used to show that Space changed it.
    const QString before = rig->text(QStringLiteral("LLabel_txt(0)"));
    // Gives focus as Tab would, so press() sends the key to this control.
    minus->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    QVERIFY2(rig->text(QStringLiteral("LLabel_txt(0)")) != before, qPrintable(before));
    // The lever switches on Enter, and says which way it stands.
    auto* lever = rig->window->findChild<PictureLabel*>(QStringLiteral("Image14"));
    const int mode = rig->store.railMode();
    const QString name = lever->accessibleName();
    lever->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    // The rail mode flips between 0 and 1, so a mode of 0 must become 1 and a mode of 1 must
    // become 0.
    QCOMPARE(rig->store.railMode(), 1 - mode);
    QVERIFY(lever->accessibleName() != name);
    QVERIFY(lever->accessibleName().startsWith(QStringLiteral("+12V rail mode: ")));
    // Enter on a button opens its dialog.
    auto* product = rig->window->findChild<PictureLabel*>(QStringLiteral("BLabel(1)"));
    product->setFocus(Qt::TabFocusReason);
    // A real keypad Enter arrives with the keypad modifier set, so the test sends it the same way.
    press(Qt::Key_Enter, Qt::KeypadModifier);
    // Polled because the dialog may appear only after the event loop runs.
    QTRY_VERIFY(shownWindow(QStringLiteral("Productfrm")));
    // Closed here so it does not stay visible while later checks look for dialogs by name.
    shownWindow(QStringLiteral("Productfrm"))->close();
}

void TestKeyboard::dialogsCloseByKeysAndOpenOverTheDashboard()
{
    auto rig = shownRig();
    QVERIFY(QTest::qWaitForWindowActive(rig->window.get()));
    const QRect screen = rig->window->screen()->availableGeometry();
    // The three dashboard positions need room on the screen, so smaller screens skip the test.
    if (screen.width() < 1400) QSKIP("needs the 1920 x 1080 offscreen screen (tests/data/offscreen_1080p.json)");

    const struct {
        const char* name;
        QKeySequence keys;
    } closers[] = {{"Escape", QKeySequence(Qt::Key_Escape)},
                   {"Enter", QKeySequence(Qt::Key_Return)},
                   {"Ctrl+W", QKeySequence(Qt::CTRL | Qt::Key_W)}};
    // Moved to the left, then to the bottom right: the dialog follows.
    const QPoint places[] = {{20, 40}, {900, 360}, {10, 300}};
    // Each pass moves the dashboard, opens the product dialog, checks that the dialog is centred
    // on the dashboard, and closes it with the pass's own key.
    for (int i = 0; i < 3; ++i) {
        rig->window->move(places[i]);
        QWidget* dialog = rig->window->openDialog(1);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        // Centre-to-centre offset; an offset of (1, -1) has length 2 and passes, while (2, 1) has
        // length 3 and fails.
        const QPoint offset = dialog->frameGeometry().center() - rig->window->frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1, %2").arg(offset.x()).arg(offset.y())));
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // Each sequence holds one key, so its first combination supplies both the key and its
        // modifiers.
        const QKeyCombination key = closers[i].keys[0];
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
        QTRY_VERIFY2(!shownWindow(QStringLiteral("Productfrm")), closers[i].name);
    }

    // The usage dialog: typing goes to the first box; Enter there is done,
    // the factor kept as the close button keeps it.
    QWidget* usage = rig->window->openDialog(3);
    QVERIFY(QTest::qWaitForWindowActive(usage));
    auto* box = usage->findChild<QLineEdit*>(QStringLiteral("Text1"));
    QCOMPARE(QApplication::focusWidget(), box);
    QCOMPARE(box->accessibleName(), QStringLiteral("CO2 emission factor"));
    // Selecting all first makes the typed text replace the current factor instead of adding to it.
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("0.5"));
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_VERIFY(!shownWindow(QStringLiteral("Usagefrm")));
    // Reopening the dialog shows the value that was stored when Enter closed it.
    usage = rig->window->openDialog(3);
    QCOMPARE(usage->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(), QStringLiteral("0.5"));
    usage->close();

    // The reset dialog asks: Escape is its No, and nothing is reset.
    QWidget* reset = rig->window->openDialog(0);
    QVERIFY(QTest::qWaitForWindowActive(reset));
    // The settings file's write time before any key; if the file is unchanged afterwards, nothing
    // was reset.
    const auto written = std::filesystem::last_write_time(rig->settingsPath);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // the window holds the focus: no button is pressed
    QVERIFY(reset->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!reset->isVisible());
    QCOMPARE(std::filesystem::last_write_time(rig->settingsPath), written);
}

void TestKeyboard::ctrlQQuitsAndEscapeLeavesTheDashboard()
{
    auto rig = shownRig();
    QVERIFY(QTest::qWaitForWindowActive(rig->window.get()));
    // Neither Escape nor Ctrl+W ends the program or hides the dashboard; only Ctrl+Q raises the
    // ended count, by exactly one.
    QTest::keyClick(rig->window.get(), Qt::Key_Escape);
    QTest::keyClick(rig->window.get(), Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(rig->ended, 0);
    QVERIFY(rig->window->isVisible());
    QTest::keyClick(rig->window.get(), Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(rig->ended, 1);
}

void TestKeyboard::assistiveToolsSeeButtonsAndReadings()
{
    auto rig = shownRig();
    // Every control of every window a named, described, focusable push
    // button that can be pressed.
    const auto checkControls = [](QWidget* window) {
        int controls = 0;
        for (PictureLabel* control : window->findChildren<PictureLabel*>()) {
            if (!control->isControl()) continue;
            ++controls;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
            QVERIFY(face);
            QVERIFY2(face->role() == QAccessible::Button, qPrintable(control->objectName()));
            QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(control->objectName()));
            QVERIFY2(!face->text(QAccessible::Description).isEmpty(), qPrintable(control->objectName()));
            QCOMPARE(face->state().focusable, control->isEnabled());
            QVERIFY(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
        QVERIFY2(controls >= 2, qPrintable(window->objectName()));  // at least its caption buttons
    };
    checkControls(rig->window.get());
    // Dialogs 0 to 3 are each opened, checked and closed in turn.
    for (int dialog = 0; dialog < 4; ++dialog) {
        QWidget* window = rig->window->openDialog(dialog);
        checkControls(window);
        window->close();
    }
    // A warning window built directly on the stack, checked the same way and destroyed when the
    // test ends.
    warnings::WarningWindow hot(warnings::WarningKind::OverTemperature, 0);
    checkControls(&hot);
    QAccessibleInterface* product =
        QAccessible::queryAccessibleInterface(rig->window->findChild<PictureLabel*>(QStringLiteral("BLabel(1)")));
    QCOMPARE(product->text(QAccessible::Name), QStringLiteral("Product Info."));
    // Pressing through the accessible action must act like a click and open the product dialog.
    product->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(shownWindow(QStringLiteral("Productfrm")));
    shownWindow(QStringLiteral("Productfrm"))->close();

    // Each gauge reads as quantity, value and unit: what its digits show.
    QVERIFY(rig->cycle());
    // Joins the texts of the per-digit labels and drops leading zeros through toInt. For example,
    // "0255" becomes "255"; text that is not a number becomes "0".
    const auto digits = [&](const char* name, int count) {
        QString shown;
        for (int i = 0; i < count; ++i) shown += rig->text(QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i));
        return QString::number(shown.toInt());
    };
    const struct {
        const char* gauge;
        QString expected;
    } gauges[] = {{"QLabel1", QStringLiteral("Output power %1 W").arg(digits("DLabel", 4))},
                  {"QLabel2", QStringLiteral("Efficiency %1 %").arg(digits("DLabel2", 2))},
                  {"QLabel3", QStringLiteral("Temperature %1 °C").arg(digits("DLabel3", 3))}};
    for (const auto& g : gauges) {
        QAccessibleInterface* face =
            QAccessible::queryAccessibleInterface(rig->window->findChild<QWidget*>(QLatin1String(g.gauge)));
        QCOMPARE(face->role(), QAccessible::StaticText);
        QCOMPARE(face->text(QAccessible::Name), g.expected);
    }
    QCOMPARE(gauges[0].expected,
             QStringLiteral("Output power 255 W"));  // the script's 254.9 W, rounded as on the digits
}

void TestKeyboard::aWarningIsAnAlert()
{
    auto rig = shownRig();
    bool closed = false;
    // The callback runs when the warning window closes; here it only records that this happened.
    warnings::presentWarning(
        {warnings::WarningKind::OverCurrent, 3}, [&closed] { closed = true; }, rig->window.get());
    auto* window = qobject_cast<warnings::WarningWindow*>(shownWindow(QStringLiteral("Ocpwarmfrm")));
    QVERIFY(window);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(window);
    QCOMPARE(face->role(), QAccessible::AlertMessage);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Warning: Over-current +12V1"));
    QVERIFY2(face->text(QAccessible::Description).startsWith(QStringLiteral("The +12V1 rail output current")),
             qPrintable(face->text(QAccessible::Description)));
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Escape on the alert closes it, and closing it runs the callback.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(closed);
}

void TestKeyboard::miniWindowCaptionsShareABaseline()
{
    // A caption's baseline is its top edge plus its font's ascent, so captions in different fonts
    // still line up when these sums match.
    dashboard::MiniWindow mini({});
    QList<int> baselines;
    for (int i = 0; i < 3; ++i) {
        auto* caption = mini.findChild<QLabel*>(QStringLiteral("ALabel(%1)").arg(i));
        baselines << caption->y() + caption->fontMetrics().ascent();
    }
    QCOMPARE(baselines[1], baselines[0]);
    QCOMPARE(baselines[2], baselines[0]);
}

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"

// What the kit gives assistive technologies and the keyboard: the buttons of a painted picture,
// Return pressing the focused button, Tab in the order of the layout.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <vector>

#include "app/ui/FocusOrder.h"
#include "app/ui/PictureHotspot.h"
#include "app/ui/ReturnPressesButtons.h"
#include "platform/core/Clock.h"
#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::ui {
namespace {

// A place of a painted picture is a named button: Press, Space and Return do what a click does; it
// shows a ring while focused and lets the mouse through.
TEST(PictureHotspot, IsANamedButtonForTheKeyboardAndAScreenReader) {
    QApplication& application = testsupport::testApplication();
    fake::FakeKeyEventPoster poster(core::SystemClock::shared());
    ReturnPressesButtons returnPresses({std::ref(poster)}, core::SystemClock::shared());
    application.installEventFilter(&returnPresses);
    QWidget picture;
    picture.resize(200, 120);
    auto* spot = new PictureHotspot(&picture);
    spot->place(QRectF(20.5, 10.5, 60, 30), 6);
    spot->setAccessibleName(QStringLiteral("Up Button"));
    int presses = 0;
    QObject::connect(spot, &QAbstractButton::clicked, [&] { ++presses; });
    picture.show();
    picture.activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return picture.isActiveWindow(); }));

    EXPECT_EQ(spot->geometry(), QRect(20, 10, 61, 31));
    EXPECT_TRUE(spot->testAttribute(Qt::WA_TransparentForMouseEvents));
    auto* iface = QAccessible::queryAccessibleInterface(spot);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), "Up Button");
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(testsupport::waitUntil([&] { return presses == 1; }));

    spot->clearFocus();  // the window's activation gave it to the first control
    const QImage plain = picture.grab().toImage();
    spot->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spot->hasFocus());
    EXPECT_NE(picture.grab().toImage(), plain) << "no ring shows with the focus";
    QTest::keyClick(spot, Qt::Key_Space);
    QTest::keyClick(spot, Qt::Key_Return);
    EXPECT_EQ(presses, 3);
    application.removeEventFilter(&returnPresses);
}

// Return presses the button with the focus, a check box too; elsewhere, and where the program
// posted the Return itself (a remote's button mapped to it), it goes on as it came.
TEST(ReturnPressesButtons, ReturnPressesTheFocusedButtonOnly) {
    QApplication& application = testsupport::testApplication();
    fake::FakeKeyEventPoster poster(core::SystemClock::shared());
    ReturnPressesButtons returnPresses({std::ref(poster)}, core::SystemClock::shared());
    application.installEventFilter(&returnPresses);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Go"), &window);
    auto* box = new QCheckBox(QStringLiteral("Keep"), &window);
    auto* label = new QLabel(QStringLiteral("Text"), &window);
    label->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(button);
    layout->addWidget(box);
    layout->addWidget(label);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.isActiveWindow(); }));

    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks, 2);
    // With a modifier Return is not a press.
    QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 2);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(box->isChecked());
    label->setFocus();
    QTest::keyClick(label, Qt::Key_Return);
    EXPECT_EQ(clicks, 2);

    // The Return key (input-event code 28) as the program posted it, then as the user types it.
    constexpr std::uint16_t kEnter = 28;
    button->setFocus();
    const desktop::KeyEvent posted[] = {{kEnter, true}, {kEnter, false}};
    ASSERT_TRUE(poster.postKeys(posted));
    const auto typeReturn = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, kEnter + 8, 0, 0);
        QApplication::sendEvent(button, &press);
    };
    typeReturn();
    EXPECT_EQ(clicks, 2) << "the program's own Return pressed the button";
    typeReturn();
    EXPECT_EQ(clicks, 3);
    application.removeEventFilter(&returnPresses);
}

// Tab follows the layout, also where widgets were added later in another order.
TEST(FocusOrder, TabFollowsTheLayout) {
    testsupport::testApplication();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* row = new QHBoxLayout;
    auto* third = new QPushButton(QStringLiteral("3"), &window);
    auto* first = new QPushButton(QStringLiteral("1"), &window);
    auto* second = new QPushButton(QStringLiteral("2"), &window);
    auto* fourth = new QPushButton(QStringLiteral("4"), &window);
    column->addWidget(first);
    row->addWidget(second);
    row->addWidget(third);
    column->addLayout(row);
    column->addWidget(fourth);
    orderTabsAsLaidOut(window);
    std::vector<QWidget*> order;
    QWidget* at = first;
    for (int i = 0; i < 4; ++i) {
        order.push_back(at);
        at = at->nextInFocusChain();
    }
    EXPECT_EQ(order, (std::vector<QWidget*>{first, second, third, fourth}));
}

}  // namespace
}  // namespace farvox::ui

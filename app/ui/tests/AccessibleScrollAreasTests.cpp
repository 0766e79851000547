// The scroll areas' interface for assistive technologies: their children counted afresh at each
// question.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/ui/AccessibleScrollAreas.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::ui {
namespace {

// A screen reader counted the scroll area's children while its scroll bar showed, and asks for
// the last of them once the content became short and the scroll bar went: it gets nothing, and
// the program goes on (Qt's own interface read past its list here).
TEST(AccessibleScrollAreas, AChildAskedForByAnIndexPastTheScrollBarThatWentIsNone) {
    testsupport::testApplication();
    installAccessibleScrollAreas();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* area = new QScrollArea(&window);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QLabel(QStringLiteral("text"));
    content->setMinimumHeight(2000);
    area->setWidget(content);
    layout->addWidget(area);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return area->verticalScrollBar()->isVisible(); }));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(area);
    ASSERT_NE(iface, nullptr);
    const int counted = iface->childCount();
    ASSERT_EQ(counted, 2);  // the view and the scroll bar
    EXPECT_EQ(iface->child(0)->object(), area->viewport());
    EXPECT_EQ(iface->indexOfChild(iface->child(1)), 1);

    content->setMinimumHeight(10);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !area->verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(iface->childCount(), 1);
    EXPECT_EQ(iface->child(counted - 1), nullptr);
    EXPECT_EQ(iface->child(counted + 5), nullptr);
    EXPECT_EQ(iface->child(-1), nullptr);
    EXPECT_EQ(iface->child(0)->object(), area->viewport());
    const QPoint middle = area->viewport()->mapToGlobal(area->viewport()->rect().center());
    ASSERT_NE(iface->childAt(middle.x(), middle.y()), nullptr);
    EXPECT_EQ(iface->childAt(middle.x(), middle.y())->object(), area->viewport());
}

}  // namespace
}  // namespace farvox::ui

/*
 * Checks scrollToEditor on a tall page of stacked editors in a small scroll area. The call only
 * leaves work on the page's manual main queue, so each test makes the call, looks at what must not
 * have happened yet, runs the queue until idle and looks again. What counts is the scroll bar's
 * value, or the animation found by name under the area.
 */
#include <gtest/gtest.h>

#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/ui/EditorScroll.h"
#include "platform/core/ManualScheduler.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::ui {
namespace {

// A page of twenty 100-pixel editors in a 300-pixel scroll area.
struct Page {
    Page() {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        // Without margins and spacing editor i starts at exactly 100 * i, the number the tests
        // expect.
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (int i = 0; i < 20; ++i) {
            auto* editor = new QWidget;
            editor->setFixedHeight(100);
            column->addWidget(editor);
            editors.push_back(editor);
        }
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.setAttribute(Qt::WA_DontShowOnScreen, true);
        area.resize(400, 300);
        area.show();
        QCoreApplication::processEvents();
    }
    int position() const { return area.verticalScrollBar()->value(); }

    // Members are made in the order they stand, and Qt needs its application before the first
    // widget, so this must stay above `area`.
    QApplication& application = testsupport::testApplication();
    QScrollArea area;
    std::vector<QWidget*> editors;
    core::ManualScheduler mainQueue;
};

TEST(EditorScroll, TheEditorsTopComesToTheTopOneMainQueueTurnLater) {
    Page page;
    scrollToEditor(page.mainQueue, page.area, *page.editors[7], false);
    EXPECT_EQ(page.position(), 0);
    page.mainQueue.runUntilIdle();
    // Editor 7 starts at 7 * 100. The last one starts at 1900, but 2000 pixels of content in a
    // view of at most 300 leave a maximum near 1700.
    EXPECT_EQ(page.position(), 700);

    // As far as the content allows: the last editor cannot reach the top.
    scrollToEditor(page.mainQueue, page.area, *page.editors[19], false);
    page.mainQueue.runUntilIdle();
    EXPECT_EQ(page.position(), page.area.verticalScrollBar()->maximum());
}

TEST(EditorScroll, AnimatedScrollsEaseInAndOutOverAQuarterSecond) {
    Page page;
    scrollToEditor(page.mainQueue, page.area, *page.editors[3], true);
    EXPECT_EQ(page.area.findChild<QPropertyAnimation*>("editorScroll"), nullptr);
    page.mainQueue.runUntilIdle();
    const auto* animation = page.area.findChild<QPropertyAnimation*>("editorScroll");
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 250);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::InOutQuad);
    EXPECT_EQ(animation->endValue().toInt(), 300);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
}

TEST(EditorScroll, NothingHappensWhenTheTargetIsGone) {
    Page page;
    scrollToEditor(page.mainQueue, page.area, *page.editors[5], false);
    // Deleted between the call and its turn, so the waiting work must notice that its target is
    // gone. The vector keeps the dangling pointer.
    delete page.editors[5];
    page.mainQueue.runUntilIdle();
    EXPECT_EQ(page.position(), 0);
}

}  // namespace
}  // namespace farvox::ui

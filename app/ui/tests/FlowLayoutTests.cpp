#include <gtest/gtest.h>

#include <QWidget>
#include <vector>

#include "app/ui/FlowLayout.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::ui {
namespace {

// A holder of four 100 × 20 items, 10 apart across and 6 down.
struct Flow {
    Flow(bool centred) {
        layout = new FlowLayout(10, 6, centred, &holder);
        for (int i = 0; i < 4; ++i) {
            auto* item = new QWidget(&holder);
            item->setFixedSize(100, 20);
            layout->addWidget(item);
            items.push_back(item);
        }
    }
    std::vector<QPoint> placesAt(int width) {
        layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
        std::vector<QPoint> places;
        for (const auto* item : items) {
            places.push_back(item->geometry().topLeft());
        }
        return places;
    }

    QApplication& application = testsupport::testApplication();
    QWidget holder;
    FlowLayout* layout;
    std::vector<QWidget*> items;
};

// One row where it holds them all; further rows, each centred, where it does not; its least
// width is its widest item's, and its height follows its width.
TEST(FlowLayout, WrapsOntoRowsAsNarrowAsItsWidestItem) {
    Flow centred(true);
    EXPECT_EQ(centred.layout->sizeHint(), QSize(430, 20));
    EXPECT_EQ(centred.layout->minimumSize(), QSize(100, 20));
    EXPECT_TRUE(centred.layout->hasHeightForWidth());
    struct Case {
        int width;
        int height;
        std::vector<QPoint> places;
    };
    const std::vector<Case> cases = {
        {430, 20, {{0, 0}, {110, 0}, {220, 0}, {330, 0}}},
        {500, 20, {{35, 0}, {145, 0}, {255, 0}, {365, 0}}},
        {429, 46, {{54, 0}, {164, 0}, {274, 0}, {164, 26}}},
        {210, 46, {{0, 0}, {110, 0}, {0, 26}, {110, 26}}},
        {150, 98, {{25, 0}, {25, 26}, {25, 52}, {25, 78}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(centred.layout->heightForWidth(c.width), c.height) << c.width;
        EXPECT_EQ(centred.placesAt(c.width), c.places) << c.width;
    }

    Flow left(false);
    EXPECT_EQ(left.placesAt(429), (std::vector<QPoint>{{0, 0}, {110, 0}, {220, 0}, {0, 26}}));
    // A hidden item takes no place.
    left.items[1]->hide();
    EXPECT_EQ(left.layout->heightForWidth(320), 20);
}

}  // namespace
}  // namespace farvox::ui

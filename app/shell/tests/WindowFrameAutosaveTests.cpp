/*
 * Runs a table of saved window frames through `fittedToScreens` and compares each result with the
 * expected rectangle. The cases cover frames that already fit, are too large, hang over an edge or
 * lie on another screen, as well as an empty screen list. The function gets the screens as an
 * argument, so no real display is needed.
 */
#include <gtest/gtest.h>

#include <QRect>
#include <vector>

#include "app/shell/WindowFrameAutosave.h"

using farvox::shell::WindowFrameAutosave;

namespace {

// A saved frame goes wholly inside the available area of the screen it lies on most, else of the
// primary screen.
TEST(WindowFrameAutosave, ASavedFrameIsFittedToTheScreenItLandsOn) {
    const QRect laptop(0, 0, 1280, 1024);
    const QRect wide(0, 0, 1920, 1080);
    const QRect beside(1920, 0, 1280, 1024);          // a second screen right of `wide`
    const QRect underPanel(0, 32, 1920, 1048);        // a panel takes the top 32 rows
    const QRect leftOfPrimary(-1280, 0, 1280, 1024);  // a second screen left of the primary
    struct Case {
        const char* name;
        QRect frame;
        // The first entry is the primary screen, the one used when the frame touches none of them.
        std::vector<QRect> screens;
        QRect fitted;
    };
    // Size is limited first, then position: 3000 wide on `laptop` becomes 1280, which leaves only
    // x = 0. At the bottom right, x becomes 1920 - 1020 = 900 and y becomes 1080 - 772 = 308. With
    // two screens the larger overlap decides: a frame 1100 wide at x = 1800 has 120 columns on
    // `wide` and 980 on `beside`, so it moves to 1920; at x = 1000 it has 920 on `wide` and moves
    // back to 820.
    const Case cases[] = {
        {"inside", QRect(40, 30, 1100, 800), {laptop}, QRect(40, 30, 1100, 800)},
        {"exactly the screen", laptop, {laptop}, laptop},
        {"far larger than any screen", QRect(0, 0, 60000, 60000), {laptop}, laptop},
        {"saved on an 8K display", QRect(3000, 1500, 3840, 2160), {laptop}, laptop},
        {"wider only", QRect(100, 100, 3000, 500), {laptop}, QRect(0, 100, 1280, 500)},
        {"partly off on the left", QRect(-500, 100, 1020, 772), {wide}, QRect(0, 100, 1020, 772)},
        {"partly off at the bottom right",
         QRect(1500, 900, 1020, 772),
         {wide},
         QRect(900, 308, 1020, 772)},
        {"under the panel", QRect(100, 0, 800, 600), {underPanel}, QRect(100, 32, 800, 600)},
        {"off every screen: onto the primary",
         QRect(5000, 100, 1020, 772),
         {wide, beside},
         QRect(900, 100, 1020, 772)},
        {"far above and left of every screen",
         QRect(-9000, -9000, 100000, 200),
         {wide},
         QRect(0, 0, 1920, 200)},
        {"on the second screen",
         QRect(2000, 50, 1100, 800),
         {wide, beside},
         QRect(2000, 50, 1100, 800)},
        {"mostly on the second screen",
         QRect(1800, 0, 1100, 800),
         {wide, beside},
         QRect(1920, 0, 1100, 800)},
        {"mostly on the primary",
         QRect(1000, 0, 1100, 800),
         {wide, beside},
         QRect(820, 0, 1100, 800)},
        {"too large for the second screen", QRect(2000, 0, 2560, 1440), {wide, beside}, beside},
        {"on a screen left of the primary",
         QRect(-1200, 100, 1020, 772),
         {laptop, leftOfPrimary},
         QRect(-1200, 100, 1020, 772)},
        {"no screens: as it is", QRect(0, 0, 60000, 60000), {}, QRect(0, 0, 60000, 60000)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowFrameAutosave::fittedToScreens(c.frame, c.screens), c.fitted) << c.name;
    }
}

}  // namespace

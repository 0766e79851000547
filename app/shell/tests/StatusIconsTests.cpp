#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>

#include "app/shell/StatusIcons.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox::shell;

namespace {

// The image of `state` at `size` px as the tray would draw it on a panel of `panel`.
QImage onPanel(bool active, int size, QColor panel) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(panel);
    QPainter painter(&image);
    statusImage(active).paint(&painter, QRect(0, 0, size, size));
    return image;
}

// Pixels that stand out from the panel: at least a third of the full brightness range apart.
int visiblePixels(const QImage& image, QColor panel) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (std::abs(qGray(image.pixel(x, y)) - qGray(panel.rgb())) >= 85) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace

TEST(StatusIcons, BothImagesAreCompiledInAndLoad) {
    farvox::testsupport::testApplication();
    for (const bool active : {false, true}) {
        EXPECT_TRUE(QFile::exists(statusImageResource(active))) << active;
        const QIcon icon = statusImage(active);
        ASSERT_FALSE(icon.isNull()) << active;
        for (const int size : {16, 22, 24}) {
            EXPECT_EQ(icon.pixmap(size, size).size(), QSize(size, size)) << active << size;
        }
    }
    EXPECT_NE(statusImageResource(false), statusImageResource(true));
}

TEST(StatusIcons, IdleAndActiveDifferAndBothReadOnLightAndDarkPanels) {
    farvox::testsupport::testApplication();
    for (const int size : {16, 22, 24}) {
        for (const QColor panel : {QColor(240, 240, 242), QColor(32, 32, 36)}) {
            const QImage idle = onPanel(false, size, panel);
            const QImage active = onPanel(true, size, panel);
            // A sixth of the square or more stands out, on either panel.
            EXPECT_GE(visiblePixels(idle, panel), size * size / 6)
                << size << panel.name().toStdString();
            EXPECT_GE(visiblePixels(active, panel), size * size / 6)
                << size << panel.name().toStdString();
            int differing = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    differing += idle.pixel(x, y) != active.pixel(x, y) ? 1 : 0;
                }
            }
            EXPECT_GE(differing, size * size / 10) << size << panel.name().toStdString();
        }
    }
}

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "app/foundation/LoginItemService.h"
#include "app/shell/ProgramSupport.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;

namespace {

// The test program's own names, given back when a test is done.
class ApplicationIdentityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::testApplication();
        name_ = QGuiApplication::applicationName();
        desktopFileName_ = QGuiApplication::desktopFileName();
    }
    void TearDown() override {
        QGuiApplication::setApplicationName(name_);
        QGuiApplication::setDesktopFileName(desktopFileName_);
    }

  private:
    QString name_;
    QString desktopFileName_;
};

// Sessions tie the windows to the menu entry com.quobel.Farvox.desktop by this name (the
// Wayland app_id), and the login item's autostart entry bears the same name.
TEST_F(ApplicationIdentityTest, NamesTheMenuEntryAsTheDesktopFile) {
    QGuiApplication::setDesktopFileName(QString());

    shell::setUpApplicationIdentity();

    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("com.quobel.Farvox"));
    EXPECT_EQ(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"),
              QString::fromUtf8(
                  foundation::XdgAutostartLoginItemController::kDesktopFileName.data(),
                  static_cast<qsizetype>(
                      foundation::XdgAutostartLoginItemController::kDesktopFileName.size())));
    EXPECT_EQ(QGuiApplication::applicationName(), QStringLiteral("Farvox"));
}

}  // namespace

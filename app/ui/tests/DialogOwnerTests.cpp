#include <gtest/gtest.h>

#include <QDialog>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "app/ui/DialogOwner.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::ui {
namespace {

// A dialog belongs to the program's window while it shows, floats over it as its transient
// dialog, and is not owned by it: either may go first.
TEST(DialogOwner, ADialogIsATransientDialogOfTheWindowThatShows) {
    testsupport::testApplication();
    auto window = std::make_unique<QWidget>();
    window->resize(600, 400);
    window->show();
    window->activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogOwner(), window.get());
    // A widget inside the window names its window.
    auto* inside = new QWidget(window.get());

    QDialog dialog;
    makeTransientFor(dialog, inside);
    ASSERT_NE(dialog.windowHandle(), nullptr);
    EXPECT_EQ(dialog.windowHandle()->transientParent(), window->windowHandle());
    EXPECT_EQ(dialog.parent(), nullptr);
    EXPECT_FALSE(dialog.isVisible());

    // The window goes first; the dialog stays, belonging to none.
    window.reset();
    EXPECT_EQ(dialog.windowHandle()->transientParent(), nullptr);
    dialog.show();
    EXPECT_TRUE(dialog.isVisible());
}

TEST(DialogOwner, WithoutAWindowADialogStandsAlone) {
    testsupport::testApplication();
    QWidget hidden;
    hidden.resize(600, 400);
    QWidget minimised;
    minimised.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_NE(dialogOwner(), &hidden);
    EXPECT_NE(dialogOwner(), &minimised);

    QDialog dialog;
    makeTransientFor(dialog, nullptr);
    EXPECT_EQ(dialog.windowHandle(), nullptr);
    // A window is never its own dialog's owner.
    makeTransientFor(dialog, &dialog);
    EXPECT_TRUE(dialog.windowHandle() == nullptr ||
                dialog.windowHandle()->transientParent() == nullptr);
}

}  // namespace
}  // namespace farvox::ui

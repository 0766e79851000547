/*
 * Puts real Qt approval windows on screen and checks what they show and how they answer. Each test
 * presents content, finds the window through the id it got back and reads the widgets or the
 * answer from there. A clicked button, a rejected window and a dismissal by id end in the same
 * callback, with a button index or with nothing. The fixture collects these answers in order; one
 * test builds its own dialogs object because it needs the hook passed to the constructor.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <optional>
#include <vector>

#include "app/foundation/LocalizationStore.h"
#include "app/model/QtApprovalDialogs.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::model {
namespace {

const ApprovalDialogContent kContent{
    "允许“iPhone”连接 Farvox？",     "请确认校验码。", "4 2", "校验码 42", 304,
    {"允许连接", "拒绝", "取消等待"}};

class QtApprovalDialogsTest : public ::testing::Test {
  protected:
    // Members are initialised before this body runs, so dialogs is constructed before this call;
    // the tests present their windows after it.
    QtApprovalDialogsTest() { testsupport::testApplication(); }

    // Answers are appended, not overwritten, so a dialog that answered twice would leave an extra
    // entry.
    ApprovalDialogs::DialogId present() {
        return dialogs.present(kContent,
                               [this](std::optional<int> button) { answers.push_back(button); });
    }

    QtApprovalDialogs dialogs;
    std::vector<std::optional<int>> answers;
};

TEST_F(QtApprovalDialogsTest, ShowsTheTextsTheCodeAndTheButtons) {
    const auto id = present();
    QDialog* window = dialogs.window(id);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    // findChild matches the type and the object name, so these names must stay as they are in the
    // dialog.
    EXPECT_EQ(window->findChild<QLabel*>("approvalMessage")->text().toStdString(),
              kContent.messageText);
    EXPECT_EQ(window->findChild<QLabel*>("approvalInformative")->text().toStdString(),
              kContent.informativeText);
    const auto* code = window->findChild<QLabel*>("approvalCode");
    EXPECT_EQ(code->text(), "4 2");
    // The width is the 304 carried by the content; the height of 44 comes from the dialog itself.
    EXPECT_EQ(code->size(), QSize(304, 44));
    EXPECT_EQ(code->font().pointSize(), 30);
    EXPECT_TRUE(code->font().bold());
    EXPECT_EQ(code->accessibleName().toStdString(), "校验码 42");
    std::vector<std::string> buttons;
    // The number in the object name is the index the callback reports: approvalButton2 answers 2
    // in the next test.
    for (int i = 0; i < 3; ++i) {
        buttons.push_back(window->findChild<QPushButton*>(QStringLiteral("approvalButton%1").arg(i))
                              ->text()
                              .toStdString());
    }
    EXPECT_EQ(buttons, kContent.buttons);
    EXPECT_TRUE(answers.empty());
}

TEST_F(QtApprovalDialogsTest, AnswersOnceWithTheChoiceOrNoneWhenClosedOtherwise) {
    const auto clicked = present();
    dialogs.window(clicked)->findChild<QPushButton*>("approvalButton2")->click();
    const auto escaped = present();
    // No button was chosen here, so the answer is nullopt.
    dialogs.window(escaped)->reject();
    const auto dismissed = present();
    dialogs.dismiss(dismissed);
    // Neither a repeated dismissal nor an unknown id may answer: three dialogs must give exactly
    // three answers.
    dialogs.dismiss(dismissed);
    dialogs.dismiss(999);

    // No event loop runs in between, so each answer has to arrive within the call that causes it.
    EXPECT_EQ(answers, (std::vector<std::optional<int>>{2, std::nullopt, std::nullopt}));
    EXPECT_EQ(dialogs.window(clicked), nullptr);
    EXPECT_EQ(dialogs.window(escaped), nullptr);
    EXPECT_EQ(dialogs.window(dismissed), nullptr);
}

// The dialog is attached to the program's window before it shows and has a fixed size, so a tiling
// compositor floats it instead of giving it half the screen.
TEST(QtApprovalDialogsWindow, IsAttachedBeforeItShowsAndKeepsTheSizeOfItsContent) {
    testsupport::testApplication();
    std::vector<bool> shownWhenAttached;
    QtApprovalDialogs dialogs(
        [&](QWidget& dialog) { shownWhenAttached.push_back(dialog.isVisible()); });
    const auto id = dialogs.present(kContent, [](std::optional<int>) {});
    QDialog* window = dialogs.window(id);
    ASSERT_NE(window, nullptr);
    // One entry, false: the hook ran once, while the dialog was still hidden.
    EXPECT_EQ(shownWhenAttached, std::vector<bool>{false});
    EXPECT_TRUE(window->isVisible());
    // An equal minimum and maximum is what makes the size fixed.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->size(), window->minimumSize());
    EXPECT_EQ(window->size(), window->sizeHint());
    dialogs.dismiss(id);
}

// The dialog for a phone that proved its identity, in both languages (build/<preset>/screenshots).
TEST_F(QtApprovalDialogsTest, DrawsTheDialogInBothLanguages) {
    const QString folder = QStringLiteral(FARVOX_BINARY_DIR "/screenshots/approval");
    ASSERT_TRUE(QDir().mkpath(folder));
    using foundation::AppLanguage;
    for (const auto& [language, name] :
         {std::pair{AppLanguage::english, QStringLiteral("en")},
          std::pair{AppLanguage::simplifiedChinese, QStringLiteral("zh-Hans")}}) {
        const foundation::LocalizationStore texts(
            foundation::LanguageSetting{[language = language] { return language; }, {}});
        const ApprovalDialogContent content{
            texts.format("connection.approval.phone.message", {"Anna’s iPhone"}),
            texts.format("connection.approval.phone.informative_iphone",
                         {texts.string("connection.approval.phone.trusted")}),
            "4 2",
            texts.format("connection.approval.code_accessibility", {"42"}),
            304,
            {texts.string("connection.approval.allow"), texts.string("connection.approval.deny"),
             texts.string("connection.phone.cancel_waiting")}};
        EXPECT_EQ(content.messageText.find("Oruna"), std::string::npos);
        EXPECT_NE(content.messageText.find("Farvox"), std::string::npos);
        const auto id = dialogs.present(content, [](std::optional<int>) {});
        QDialog* window = dialogs.window(id);
        ASSERT_NE(window, nullptr);
        // Brings the window to its preferred size before it is drawn; the 304 wide code label
        // alone takes it past the 300 checked below.
        window->adjustSize();
        const QImage image = window->grab().toImage();
        EXPECT_GT(image.width(), 300);
        EXPECT_TRUE(image.save(folder + "/" + name + ".png"));
        dialogs.dismiss(id);
    }
}

// A dialog closed by its request's end is gone at once, not when the event loop comes to it:
// a peer that asks and goes again and again leaves no window behind.
TEST_F(QtApprovalDialogsTest, ADismissedDialogIsDestroyedAtOnce) {
    const auto id = present();
    // QPointer turns null when its object is destroyed. A deferred deletion would leave it set
    // here, since no event loop runs before the check.
    QPointer<QDialog> window = dialogs.window(id);
    ASSERT_FALSE(window.isNull());
    dialogs.dismiss(id);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(answers, (std::vector<std::optional<int>>{std::nullopt}));
}

}  // namespace
}  // namespace farvox::model

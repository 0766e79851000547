/*
 * Operates the section through its widgets, found by object name, and checks what a user would
 * see: texts, colours, and which controls are shown or enabled. Each test prepares the store,
 * services and helper first, then shows the section, then clicks or types and lets the queues
 * settle before looking. Where a state in progress matters, the queues are run by hand instead.
 * Texts are compared in full, in English and in places in Simplified Chinese, so a change of
 * wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>

#include "app/agentaccess/tests/SectionTestSupport.h"

namespace farvox::agentaccess {
namespace {

using testing::SectionHarness;

// Gives the direct child widgets of the list that are shown, in child order. The cast skips
// children that are not widgets, such as a layout. Dividers and the line for an empty list count
// as rows too.
std::vector<QWidget*> visibleRows(SectionHarness& h) {
    std::vector<QWidget*> rows;
    for (auto* child : h.find<QWidget>("agentAccessRows")->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && h.shown(widget)) {
            rows.push_back(widget);
        }
    }
    return rows;
}

// Credentials must stay visible and revocable with access off, while the cards, the name field and
// the configuration box are hidden.
TEST(AgentAccessSection, WithAccessOffOnlyTheListRemains) {
    SectionHarness h;
    // Issued before access is turned off, since the store issues nothing afterwards.
    h.models.store->createAuthorization("Script", std::nullopt, std::nullopt);
    h.models.store->setEnabled(false);
    h.show();
    EXPECT_FALSE(h.find<QCheckBox>("agentAccessSwitch")->isChecked());
    EXPECT_FALSE(h.shown(h.card(MCPClientKind::codex)));
    EXPECT_FALSE(h.shown(h.find("agentAccessClientName")));
    EXPECT_FALSE(h.shown(h.find("agentAccessConfigurationBox")));
    const auto rows = visibleRows(h);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(h.find<QLabel>("agentAccessRowName", rows[0])->text(), "Script");
    auto* revoke = h.find<QAbstractButton>("agentAccessRevoke", rows[0]);
    ASSERT_TRUE(h.shown(revoke));
    revoke->click();
    h.settle();
    // The rows are collected again because revoking changes the list; the pointers from before the
    // click are not reused.
    ASSERT_EQ(visibleRows(h).size(), 1u);
    EXPECT_EQ(visibleRows(h)[0]->objectName(), "agentAccessNoAuthorizations");
    EXPECT_EQ(qobject_cast<QLabel*>(visibleRows(h)[0])->text(), "No credentials issued yet.");
    EXPECT_FALSE(h.shown(h.find("agentAccessError")));

    // The switch turns access on and shows the rest.
    h.find<QCheckBox>("agentAccessSwitch")->click();
    h.settle();
    EXPECT_TRUE(h.models.store->isEnabled());
    EXPECT_TRUE(h.shown(h.card(MCPClientKind::codex)));
}

TEST(AgentAccessSection, CardsShowStatusColourAndControl) {
    SectionHarness h;
    // Takes OpenCode off the list of installed applications. The model is then made again, before
    // show() hands it to the section.
    h.models.services.installed.erase("ai.opencode.desktop");
    h.models.makeModel();
    // Codex alone gets an icon. The lookup gives an empty one for the others, so their cards must
    // report that they have no icon of their own.
    h.icons["com.openai.codex"] = QIcon(QPixmap(30, 30));
    h.show();
    // Started through the model and not the button, as the subject here is how the card looks
    // afterwards.
    h.model().connect(MCPClientKind::cursor);
    h.settle();

    // What one card must show. connectEnabled matters only if connectShown is set.
    struct Expected {
        MCPClientKind kind;
        QString status;
        QString colour;  // empty: the secondary colour
        bool connectShown, connectEnabled, removeShown, ownIcon;
    };
    // Covers three states: ready, not installed and connected. A card that is not installed still
    // shows its connect button, but disabled; a connected one shows the remove button instead.
    const Expected expected[] = {
        {MCPClientKind::codex, "Ready to connect", "", true, true, false, true},
        {MCPClientKind::claudeCode, "Not installed", "", true, false, false, false},
        {MCPClientKind::cursor, "Connected to Cursor", "#28a745", false, false, true, false},
        {MCPClientKind::openCode, "Not installed", "", true, false, false, false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(rawValue(e.kind));
        EXPECT_EQ(h.cardStatus(e.kind), e.status);
        const auto colour =
            h.find<QLabel>("agentAccessCardStatus", h.card(e.kind))->property("statusColor");
        if (!e.colour.isEmpty()) {
            EXPECT_EQ(colour.toString(), e.colour);
        } else {
            // The secondary colour is not fixed here; it just must not be the green of a
            // connection or the orange of a warning.
            EXPECT_NE(colour.toString(), "#28a745");
            EXPECT_NE(colour.toString(), "#e67e00");
        }
        auto* connect = h.cardButton(e.kind, "agentAccessConnect");
        EXPECT_EQ(h.shown(connect), e.connectShown);
        if (e.connectShown) {
            EXPECT_EQ(connect->isEnabled(), e.connectEnabled);
        }
        EXPECT_EQ(h.shown(h.cardButton(e.kind, "agentAccessRemove")), e.removeShown);
        EXPECT_EQ(h.find<QLabel>("agentAccessCardIcon", h.card(e.kind))->property("ownIcon"),
                  e.ownIcon);
    }

    // The server program moves: the connected card asks for reconnecting, in orange.
    const auto moved = h.models.services.home / "moved/ParlivoMCP";
    testing::writeScript(moved, "exit 0\n");
    h.models.helper = moved;
    // The section is hidden and shown again so that it loads anew and notices the other path.
    h.section->hide();
    h.section->show();
    h.settle();
    EXPECT_EQ(h.cardStatus(MCPClientKind::cursor),
              "Farvox has moved since this credential was issued. Remove it and connect again.");
    EXPECT_EQ(h.find<QLabel>("agentAccessCardStatus", h.card(MCPClientKind::cursor))
                  ->property("statusColor")
                  .toString(),
              "#e67e00");
    EXPECT_TRUE(h.shown(h.cardButton(MCPClientKind::cursor, "agentAccessRemove")));
    // The row in the list carries the warning as well as the card.
    EXPECT_TRUE(h.shown(h.find("agentAccessRowPathChanged", visibleRows(h)[0])));
}

// Codex is connected first so that there is something to remove while Cursor is still connecting.
TEST(AgentAccessSection, WhileOneApplicationConnectsOnlyRemovalStaysUsable) {
    SectionHarness h;
    h.show();
    h.model().connect(MCPClientKind::codex);
    h.settle();
    h.cardButton(MCPClientKind::cursor, "agentAccessConnect")->click();
    // settle() would finish the connection, so the main queue and the Qt events are run by hand
    // and the background job stays waiting.
    QCoreApplication::processEvents();
    h.models.main.runUntilIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.models.background.pendingCount(), 1u);

    EXPECT_TRUE(h.shown(h.find("agentAccessCardBusy", h.card(MCPClientKind::cursor))));
    EXPECT_FALSE(h.shown(h.cardButton(MCPClientKind::cursor, "agentAccessConnect")));
    EXPECT_FALSE(h.cardButton(MCPClientKind::openCode, "agentAccessConnect")->isEnabled());
    EXPECT_FALSE(h.find<QCheckBox>("agentAccessSwitch")->isEnabled());
    auto* remove = h.cardButton(MCPClientKind::codex, "agentAccessRemove");
    ASSERT_TRUE(h.shown(remove));
    EXPECT_TRUE(remove->isEnabled());
    // Clicked with the Cursor job still pending; settle() then completes both, and neither may
    // undo the other's result.
    remove->click();
    h.settle();
    EXPECT_FALSE(h.model().anyInProgress());
    EXPECT_TRUE(h.find<QCheckBox>("agentAccessSwitch")->isEnabled());
    EXPECT_EQ(h.cardStatus(MCPClientKind::codex), "Ready to connect");
    EXPECT_EQ(h.cardStatus(MCPClientKind::cursor), "Connected to Cursor");
}

TEST(AgentAccessSection, ManualCredentialsAndTheirCopyButtons) {
    SectionHarness h;
    h.show();
    auto* name = h.find<QLineEdit>("agentAccessClientName");
    auto* create = h.find<QAbstractButton>("agentAccessCreate");
    QTest::keyClicks(name, " \t ");
    h.settle();
    // A name of white space does not enable the button, but Return goes to the model all the same,
    // which answers with an error.
    EXPECT_FALSE(create->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);  // Return still submits
    h.settle();
    EXPECT_EQ(h.find<QLabel>("agentAccessError")->text(),
              "Enter a client name of at most 100 characters.");

    name->clear();
    QTest::keyClicks(name, "My Script");
    h.settle();
    // Checked before the click because a disabled button ignores it, and the failures further down
    // would be harder to understand.
    ASSERT_TRUE(create->isEnabled());
    create->click();
    h.settle();
    EXPECT_FALSE(h.shown(h.find("agentAccessError")));
    // The field is emptied, while the heading below still names the credential just made.
    EXPECT_EQ(name->text(), "");
    ASSERT_TRUE(h.shown(h.find("agentAccessConfigurationBox")));
    EXPECT_EQ(h.find<QLabel>("agentAccessConfigurationHeading")->text(),
              "Configuration for “My Script” is ready");

    auto* standard = h.find<QAbstractButton>("agentAccessCopyStandard");
    auto* codex = h.find<QAbstractButton>("agentAccessCopyCodex");
    standard->click();
    h.settle();
    EXPECT_EQ(standard->text(), "Copied");
    EXPECT_EQ(codex->text(), "Copy Codex TOML");
    // One button at a time says "Copied": copying the TOML gives the JSON button its usual text
    // back without waiting for its timer.
    codex->click();
    h.settle();
    EXPECT_EQ(standard->text(), "Copy JSON Configuration");
    EXPECT_EQ(codex->text(), "Copied");
    // Exactly as long as the copied state lasts, counted from the second copy.
    h.models.main.advance(std::chrono::milliseconds(1500));
    h.settle();
    EXPECT_EQ(codex->text(), "Copy Codex TOML");
    EXPECT_EQ(h.models.clipboard.writes.size(), 2u);
    // Nothing of the snippets is on the page.
    for (auto* label : h.section->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QString::fromUtf8("PARLIVO_MCP")));
    }
}

// Two failures follow each other, one belonging to an application and one not. The second message
// must not keep the name from the first, in either language.
TEST(AgentAccessSection, TheErrorLineNamesTheFailedApplication) {
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        SectionHarness h(language);
        // The tool answers --version but fails on anything else, so the addition is refused.
        h.models.services.installClaude("[ \"$1\" = --version ] || exit 1");
        h.show();
        h.model().connect(MCPClientKind::claudeCode);
        h.settle();
        const auto english = language == foundation::AppLanguage::english;
        EXPECT_EQ(h.find<QLabel>("agentAccessError")->text(),
                  english ? "The command-line tool of Claude Code refused to add the history "
                            "server."
                          : QString::fromUtf8("Claude Code 的命令行工具拒绝添加历史服务。"));
        // The same kind of text with no failed application stays as it is.
        h.model().setClientName("x");
        // "x" is a valid name, so the missing program is what stops the creation.
        std::filesystem::remove(h.models.helper);
        h.model().createAuthorization();
        h.settle();
        EXPECT_EQ(h.find<QLabel>("agentAccessError")->text(),
                  english
                      ? "The local history server program is missing or cannot be run. "
                        "Reinstall Farvox."
                      : QString::fromUtf8("本地历史服务程序缺失或无法运行。请重新安装 Farvox。"));
    }
}

// Checks the order of the rows, the divider between them and the dates, in both languages.
TEST(AgentAccessSection, RowsWithDatesInTheLanguageAndDividersBetween) {
    SectionHarness h;
    h.models.store->createAuthorization("First", std::nullopt, std::nullopt);
    // The test clock starts at 8:00 on 15 January 2027, so 26 hours later it is 10:00 on the 16th.
    // Crossing midnight gives the two rows different days as well as different times.
    h.models.main.advance(std::chrono::hours(26));
    h.models.store->createAuthorization("Second", std::nullopt, std::nullopt);
    h.show();
    auto rows = visibleRows(h);
    // Two credentials and one divider between them, with the newest credential on top.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->objectName(), "agentAccessRow");
    EXPECT_EQ(rows[1]->objectName(), "agentAccessDivider");
    EXPECT_EQ(rows[2]->objectName(), "agentAccessRow");
    EXPECT_EQ(h.find<QLabel>("agentAccessRowName", rows[0])->text(), "Second");
    // The dates are in UTC, as the harness asks, so the machine's time zone does not matter. A
    // narrow no-break space stands before AM.
    EXPECT_EQ(h.find<QLabel>("agentAccessRowDate", rows[0])->text(),
              QString::fromUtf8("Jan 16, 2027, 10:00\u202fAM"));
    EXPECT_EQ(h.find<QLabel>("agentAccessRowDate", rows[2])->text(),
              QString::fromUtf8("Jan 15, 2027, 8:00\u202fAM"));

    h.localization.setLanguage(foundation::AppLanguage::simplifiedChinese);
    // Called by hand after the language is changed, to bring the texts and dates on the page up to
    // date.
    h.section->retranslate();
    h.settle();
    // Collected again after the change of language, and not taken from the earlier list.
    rows = visibleRows(h);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(h.find<QLabel>("agentAccessRowDate", rows[0])->text(),
              QString::fromUtf8("2027年1月16日 10:00"));
    EXPECT_EQ(h.find<QLabel>("agentAccessListHeading")->text(), QString::fromUtf8("已签发的凭证"));
}

}  // namespace
}  // namespace farvox::agentaccess

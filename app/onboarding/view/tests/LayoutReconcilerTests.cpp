// A piece drawn by a build function keeps its widgets across refreshes: what did not change stays
// the same object (its focus, its accessible object), what changed is taken over in place, and
// only what came or went is added or removed.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/onboarding/view/OnboardingComponents.h"
#include "app/onboarding/view/OnboardingStepViews.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::onboarding::view {
namespace {

// What the piece draws: a title, an optional notice, a grid of choice cards and a button.
struct State {
    QString title = "Pick one";
    bool notice = false;
    int chosen = -1;
    bool cardsEnabled = true;
    QString action = "Go";
    int cards = 3;
    // Data the action takes from the render without showing it.
    int round = 0;
    bool actionConnectedDirectly = false;
};

// A widget of a class the reconciler does not know.
class Foreign final : public QWidget {
  public:
    using QWidget::QWidget;
};

class LayoutReconcilerTest : public ::testing::Test {
  protected:
    LayoutReconcilerTest() {
        host.resize(400, 400);
        piece = new RebuildingPiece(
            10,
            [this](QWidget& self, QVBoxLayout& column) {
                auto* title = makeLabel(state.title, 20, QFont::Bold, Ink::primary(), &self);
                title->setObjectName("title");
                column.addWidget(title);
                if (state.notice) {
                    auto* notice = makeNoticeCard("exclamationmark.triangle.fill", Ink::orange(),
                                                  "Careful", 0.07, 0.2, &self);
                    notice->setObjectName("notice");
                    column.addWidget(notice);
                }
                auto* grid = new QGridLayout;
                for (int i = 0; i < state.cards; ++i) {
                    const bool chosen = i == state.chosen;
                    auto* card = new CardButton(choiceFill(chosen), choiceBorder(chosen), 8, &self);
                    card->setObjectName(QString("card_%1").arg(i));
                    card->setAccessibleName(QString("Card %1").arg(i));
                    card->setEnabled(state.cardsEnabled);
                    auto* row = new QHBoxLayout(card);
                    row->addWidget(makeSelectionMark(chosen, 16, card));
                    row->addWidget(makeLabel(QString("Card %1").arg(i), 12, QFont::Normal,
                                             Ink::primary(), card));
                    card->makeChoice(chosen, [this, i](CardButton& shown) {
                        chosenByUser.push_back(i);
                        chosenCards.push_back(&shown);
                    });
                    grid->addWidget(card, i / 2, i % 2);
                }
                column.addLayout(grid);
                auto* action = new QPushButton(state.action, &self);
                action->setObjectName("action");
                auto act = [this, text = state.action, round = state.round] {
                    pressed.push_back(text);
                    rounds.push_back(round);
                };
                if (state.actionConnectedDirectly) {
                    QObject::connect(action, &QPushButton::clicked, action, act);
                } else {
                    onClicked(*action, act);
                }
                column.addWidget(action);
                if (foreign) {
                    column.addWidget(new Foreign(&self));
                }
            },
            &host);
        host.show();
        host.activateWindow();
        EXPECT_TRUE(testsupport::waitUntil([&] { return host.isActiveWindow(); }));
    }

    QSet<QWidget*> widgets() const {
        const auto all = piece->findChildren<QWidget*>();
        return QSet<QWidget*>(all.begin(), all.end());
    }
    template <typename T = QWidget>
    T* find(const QString& name) const {
        return piece->findChild<T*>(name);
    }
    // The object names of the piece's column, in order.
    std::vector<QString> order() const {
        std::vector<QString> names;
        auto* column = piece->layout();
        for (int i = 0; i < column->count(); ++i) {
            if (auto* widget = column->itemAt(i)->widget()) {
                names.push_back(widget->objectName());
            } else if (column->itemAt(i)->layout()) {
                names.push_back("(layout)");
            }
        }
        return names;
    }

    QApplication& application = testsupport::testApplication();
    State state;
    bool foreign = false;
    std::vector<int> chosenByUser;
    std::vector<CardButton*> chosenCards;
    std::vector<QString> pressed;
    std::vector<int> rounds;
    QWidget host;
    RebuildingPiece* piece = nullptr;
};

TEST_F(LayoutReconcilerTest, ARefreshWithNothingChangedKeepsEveryWidget) {
    const auto before = widgets();
    auto* card = find<CardButton>("card_1");
    card->setFocus();
    for (int i = 0; i < 5; ++i) {
        piece->refresh();
    }
    EXPECT_EQ(widgets(), before);
    EXPECT_TRUE(card->hasFocus());
    EXPECT_EQ((order()), (std::vector<QString>{"title", "(layout)", "action"}));
}

TEST_F(LayoutReconcilerTest, ChangedStatesAreTakenOverByTheWidgetsOnScreen) {
    const auto before = widgets();
    auto* card = find<CardButton>("card_2");
    state.title = "Pick another";
    state.chosen = 2;
    state.cardsEnabled = false;
    piece->refresh();

    EXPECT_EQ(widgets(), before);
    EXPECT_EQ(find<QLabel>("title")->text(), "Pick another");
    EXPECT_TRUE(card->isChecked());
    EXPECT_FALSE(card->isEnabled());
    // The checked mark of the chosen card, drawn from the state: nobody chose anything.
    EXPECT_EQ(card->findChild<SymbolView*>()->symbol(), "checkmark.circle.fill");
    EXPECT_TRUE(chosenByUser.empty());

    // The model chooses another, then none.
    state.chosen = 0;
    state.cardsEnabled = true;
    piece->refresh();
    EXPECT_TRUE(find<CardButton>("card_0")->isChecked());
    EXPECT_FALSE(card->isChecked());
    state.chosen = -1;
    piece->refresh();
    for (const auto* name : {"card_0", "card_1", "card_2"}) {
        EXPECT_FALSE(find<CardButton>(name)->isChecked()) << name;
    }
    EXPECT_TRUE(chosenByUser.empty());
    EXPECT_EQ(widgets(), before);
}

TEST_F(LayoutReconcilerTest, WhatComesAndGoesIsAddedAndRemovedInItsPlace) {
    const auto before = widgets();
    QPointer<QWidget> kept = find("card_0");
    state.notice = true;
    piece->refresh();
    QPointer<QWidget> notice = find("notice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ((order()), (std::vector<QString>{"title", "notice", "(layout)", "action"}));
    EXPECT_TRUE(widgets().contains(before));

    state.notice = false;
    state.cards = 2;
    piece->refresh();
    EXPECT_EQ(notice, nullptr);
    EXPECT_EQ(find("card_2"), nullptr);
    EXPECT_EQ(kept, find("card_0"));
    EXPECT_EQ((order()), (std::vector<QString>{"title", "(layout)", "action"}));
    // Nothing of the content drawn afresh stays behind.
    EXPECT_EQ(piece->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
              1 + 2 + 1);
}

TEST_F(LayoutReconcilerTest, APressOnAKeptWidgetActsAndAButtonThatActsDifferentlyIsReplaced) {
    auto* card = find<CardButton>("card_1");
    piece->refresh();
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(chosenByUser, (std::vector<int>{1}));
    // The choice is given the card on screen, not the copy of the refresh, which is gone.
    EXPECT_EQ(chosenCards, (std::vector<CardButton*>{card}));

    QPointer<QPushButton> action = find<QPushButton>("action");
    state.action = "Stop";
    piece->refresh();
    EXPECT_EQ(action, nullptr);
    QTest::mouseClick(find<QPushButton>("action"), Qt::LeftButton);
    EXPECT_EQ(pressed, (std::vector<QString>{"Stop"}));
}

// What a control does may hang on data of the render that neither its name nor its text shows:
// a kept control runs the latest render's action, and a control connected any other way is made
// afresh rather than kept with the closure of an earlier render.
TEST_F(LayoutReconcilerTest, AControlRunsTheActionOfTheLatestRender) {
    for (const bool direct : {false, true}) {
        state.actionConnectedDirectly = direct;
        state.round = 1;
        piece->refresh();
        QPointer<QPushButton> action = find<QPushButton>("action");
        state.round = 2;
        piece->refresh();
        EXPECT_EQ(action != nullptr, !direct) << direct;
        rounds.clear();
        QTest::mouseClick(find<QPushButton>("action"), Qt::LeftButton);
        EXPECT_EQ(rounds, std::vector<int>{2}) << direct;
    }
}

TEST_F(LayoutReconcilerTest, AWidgetOfAClassItDoesNotKnowIsMadeAfresh) {
    // Not a QObject class of its own: found by its C++ type.
    const auto foreignOne = [this]() -> QWidget* {
        for (auto* widget : piece->findChildren<QWidget*>()) {
            if (dynamic_cast<Foreign*>(widget) != nullptr) {
                return widget;
            }
        }
        return nullptr;
    };
    foreign = true;
    piece->refresh();
    QPointer<QWidget> first = foreignOne();
    ASSERT_NE(first, nullptr);
    auto* title = find("title");
    piece->refresh();
    EXPECT_EQ(first, nullptr);
    EXPECT_NE(foreignOne(), nullptr);
    EXPECT_EQ(find("title"), title);
}

}  // namespace
}  // namespace farvox::onboarding::view

/*
 * Builds the voice tool step: a title, notices, a two-column grid of choice cards and the sections
 * that depend on the current choice. The step's build function draws from the controller and the
 * settings, so it has no state of its own. A press on a card goes to the controller, and the new
 * choice comes back through the settings when the step is next drawn. Choosing "other" also posts
 * a scroll to the hint which that later drawing adds, so the hint's object name links the card's
 * action to the build function.
 */
#include <QCoreApplication>
#include <QGridLayout>
#include <QPointer>
#include <QScrollArea>

#include "app/onboarding/OnboardingVocabulary.h"
#include "app/onboarding/view/StepSupport.h"

namespace farvox::onboarding::view {

namespace {

// Gives the symbol name for a tool's tile. The switch has no default, and `unselected` leaves it
// by `break`, so it shares the plain "circle" with a value outside the enumerators.
const char* toolSymbol(OnboardingVoiceTool tool) {
    switch (tool) {
        case OnboardingVoiceTool::doubao:
            return "quote.bubble.fill";
        case OnboardingVoiceTool::weixin:
            return "message.fill";
        case OnboardingVoiceTool::typeless:
            return "waveform.badge.mic";
        case OnboardingVoiceTool::other:
            return "ellipsis.circle.fill";
        case OnboardingVoiceTool::unselected:
            break;
    }
    return "circle";
}

// Once the step has drawn the choice, scrolls the step until its widget named `name` shows (the
// instructions that come with "Another tool" start below the cards on a laptop screen).
void revealOnceDrawn(const OnboardingViewContext& context, QWidget& from, const char* name) {
    // The search climbs from the card's parent and stops at the nearest scroll area. The pointer
    // is a QPointer because the posted task runs later, when the step or the whole window may be
    // gone. With no scroll area above the card it stays null and the task does nothing. `name` is
    // captured as a bare pointer, so callers must pass a string that outlives the task, such as a
    // literal.
    QPointer<QScrollArea> area;
    for (auto* holder = from.parentWidget(); holder != nullptr && area.isNull();
         holder = holder->parentWidget()) {
        area = qobject_cast<QScrollArea*>(holder);
    }
    // Posted after the redraw the choice asked for.
    context.mainQueue.post([area, name] {
        if (area.isNull() || area->widget() == nullptr) {
            return;
        }
        // Looked up when the task runs, not when it is posted, since the widget does not exist
        // until the choice has been drawn. If the choice changed again in between, nothing is
        // found and the view stays where it is.
        if (auto* shown = area->widget()->findChild<QWidget*>(QString::fromLatin1(name))) {
            // A widget just added has no final geometry until its layout request is handled.
            // Delivering the pending requests now lets the scroll below use the real position
            // rather than a stale one.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            area->ensureWidgetVisible(shown, 0, 0);
        }
    });
}

// Builds one choice card: symbol tile, texts and selection mark in a row. Fill, border, mark and
// checked state all derive from the one `chosen` value, so they cannot disagree within a drawing.
QWidget* toolCard(const OnboardingViewContext& context, OnboardingVoiceTool tool, QWidget* parent) {
    const bool chosen = context.settings.onboardingVoiceTool() == tool;
    auto* card = new CardButton(choiceFill(chosen), choiceBorder(chosen), 12, parent);
    // The text is appended up to its terminating null, so the raw value has to be null-terminated.
    // Tests and lookups can find a card by this name whatever the language, while the accessible
    // name is the translated title.
    card->setObjectName(QString("voiceTool_") + core::rawValue(tool).data());
    card->setAccessibleName(qt(context.text(titleKey(tool))));
    // At least 112 high, taller when a narrow column wraps its texts onto more lines.
    card->setMinimumHeight(112);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(
        new SymbolTile(toolSymbol(tool), Ink::accent(), 18, Ink::accent(0.10), 32, 9, card), 0,
        Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Wrapping, so that a long name neither widens the two columns past the step column nor is
    // cut by the card.
    auto* title = makeLabel(qt(context.text(titleKey(tool))), 15, QFont::DemiBold, Ink::primary(),
                            card, true);
    texts->addWidget(title);
    auto* detail =
        makeLabel(qt(context.text(detailKey(tool))), 12, QFont::Normal, Ink::secondary(), card);
    detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    texts->addWidget(detail);
    // Uses the same condition as the install hint under the grid in makeVoiceToolStep, so the
    // card's status and the download link appear together.
    if (tool == OnboardingVoiceTool::doubao &&
        context.controller.isVoiceToolNotInstalled(OnboardingVoiceTool::doubao)) {
        texts->addWidget(makeLabel(qt(context.text("onboarding.voice_tool.status.not_installed")),
                                   12, QFont::Medium, Ink::orange(), card, false));
    }
    // Takes up the spare height when a card is stretched to match a taller neighbour, which keeps
    // the title and detail at the top.
    texts->addStretch();
    // The stretch of 1 gives the texts the width left over by the tile and the selection mark,
    // which both have stretch 0.
    row->addLayout(texts, 1);
    row->addWidget(makeSelectionMark(chosen, 18, card), 0, Qt::AlignTop);
    // The action works from the card it is handed instead of capturing `card`, because a refresh
    // may keep the widget already on screen and drop the copy built here. It holds `context` by
    // reference, so the context must outlive the card.
    card->makeChoice(chosen, [&context, tool](CardButton& shown) {
        context.controller.selectVoiceTool(tool);
        if (tool == OnboardingVoiceTool::other) {
            // The string must equal the object name given to the hint in makeVoiceToolStep;
            // otherwise the scroll silently finds nothing.
            revealOnceDrawn(context, shown, "otherVoiceToolHint");
        }
    });
    return card;
}

// Builds the section about the voice key, shown under the grid once a tool is chosen. Its wording
// depends on the tool: `typeless` has a sentence of its own and the others share one.
QWidget* voiceKeySection(const OnboardingViewContext& context, QWidget* parent) {
    auto* card = new Card(Ink::primary(0.035), {}, 10, parent);
    card->setObjectName("voiceKeySection");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    column->addWidget(makeLabel(qt(context.text("connection.voice_key_mode.title")), 13,
                                QFont::DemiBold, Ink::primary(), card));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new SymbolView("checkmark.circle.fill", Ink::green(), 14, card));
    const bool typeless = context.settings.onboardingVoiceTool() == OnboardingVoiceTool::typeless;
    row->addWidget(
        makeLabel(qt(context.voiceKeyText(typeless ? "onboarding.voice_tool.typeless.fn_required"
                                                   : "onboarding.voice_tool.fn_only")),
                  12, QFont::Medium, Ink::secondary(), card),
        1);
    column->addLayout(row);
    column->addWidget(makeLabel(
        qt(context.localization.format("onboarding.voice_tool.voice_key_help",
                                       {context.voiceKeyText("connection.voice_key.mode.fn")})),
        12, QFont::Normal, Ink::secondary(), card));
    return card;
}

}  // namespace

// Returns a step whose build function runs again on a refresh. It must therefore read the
// controller and settings inside the lambda: a value captured outside would freeze the first
// state. `context` is captured by reference and has to outlive the step.
OnboardingPiece* makeVoiceToolStep(const OnboardingViewContext& context, QWidget* parent) {
    return rebuildingStep(
        18,
        [&context](QWidget& self, QVBoxLayout& column) {
            auto& controller = context.controller;
            column.addWidget(makeStepTitle(qt(context.text("onboarding.voice_tool.title")), &self));
            column.addWidget(
                makeStepDetail(qt(context.text("onboarding.voice_tool.detail")), 14, &self));
            if (auto* notice = makeVoiceKeyMigrationNotice(context, &self)) {
                column.addWidget(notice);
            }
            if (controller.showsVoiceToolNoneDetectedNotice()) {
                auto* notice = makeNoticeCard(
                    "exclamationmark.triangle.fill", Ink::orange(),
                    qt(context.text("onboarding.voice_tool.none_detected")), 0.07, 0.22, &self);
                notice->setObjectName("voiceToolNoneDetected");
                column.addWidget(notice);
            }
            auto* grid = new QGridLayout;
            grid->setHorizontalSpacing(10);
            grid->setVerticalSpacing(10);
            const auto tools = controller.displayedVoiceTools();
            for (std::size_t i = 0; i < tools.size(); ++i) {
                // Fills the grid row by row, two cards to a row: index 0 goes to row 0, column 0,
                // index 1 to row 0, column 1, and index 3 to row 1, column 1. With an odd number
                // of tools the last row has one card.
                grid->addWidget(toolCard(context, tools[i], &self), static_cast<int>(i / 2),
                                static_cast<int>(i % 2));
            }
            // Equal stretch keeps both columns the same width even when the texts on one side are
            // longer.
            grid->setColumnStretch(0, 1);
            grid->setColumnStretch(1, 1);
            column.addLayout(grid);
            if (controller.isVoiceToolNotInstalled(OnboardingVoiceTool::doubao)) {
                auto* hint = new QWidget(&self);
                hint->setObjectName("doubaoInstallHint");
                auto* row = new QHBoxLayout(hint);
                row->setContentsMargins(0, 0, 0, 0);
                row->setSpacing(8);
                row->addWidget(
                    makeLabel(qt(context.text("onboarding.voice_tool.doubao.install_detail")), 12,
                              QFont::Normal, Ink::secondary(), hint),
                    1);
                auto* link =
                    new QPushButton(qt(context.text("onboarding.voice_tool.doubao.install")), hint);
                link->setObjectName("doubaoInstallLink");
                link->setFlat(true);
                link->setCursor(Qt::PointingHandCursor);
                QFont font = link->font();
                font.setPixelSize(12);
                font.setWeight(QFont::DemiBold);
                link->setFont(font);
                QPalette palette = link->palette();
                // The accent ink is resolved against the link's own palette, because QPalette
                // needs a concrete colour.
                palette.setColor(QPalette::ButtonText, Ink::accent().resolve(link->palette()));
                link->setPalette(palette);
                onClicked(*link, [&context] {
                    // The callback may be unset, in which case a press on the link does nothing.
                    if (context.services.openURL) {
                        context.services.openURL(context.services.doubaoDownloadURL);
                    }
                });
                row->addWidget(link);
                column.addWidget(hint);
            }
            // The choice decides what follows the grid: `unselected` adds nothing, `other` adds
            // the setup hint and then the key section, and the remaining tools add the key section
            // alone.
            const auto tool = context.settings.onboardingVoiceTool();
            if (tool == OnboardingVoiceTool::other) {
                auto* hint =
                    makeNoticeCard("mic.badge.xmark", Ink::accent(),
                                   qt(context.text("onboarding.voice_tool.other.setup_detail")),
                                   0.07, 0.18, &self);
                hint->setObjectName("otherVoiceToolHint");
                markAsStatus(*hint);
                column.addWidget(hint);
            }
            if (tool != OnboardingVoiceTool::unselected) {
                column.addWidget(voiceKeySection(context, &self));
            }
        },
        parent);
}

}  // namespace farvox::onboarding::view

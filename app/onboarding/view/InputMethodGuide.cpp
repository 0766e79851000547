/*
 * Builds the guide card that takes the user through setting up an input method for voice. It shows
 * the outcome of the last input source switch, a grid of step tiles and, under them, the picture
 * or the fn-key card for the selected step. guideSteps supplies the steps for a tool, and the
 * controller holds which one is selected. A click on a tile sends its position to the controller,
 * and the panel follows when the builder runs again.
 */
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <vector>

#include "app/onboarding/OnboardingVocabulary.h"
#include "app/onboarding/view/StepSupport.h"
#include "app/ui/GlassLook.h"

namespace farvox::onboarding::view {

namespace {

struct GuideStep {
    // The number shown in the tile, counted from 1. The controller's selection is a position
    // counted from 0, so step 3 is position 2.
    int id;
    const char* titleKey;
    // The screenshot's base name; none: the fn-key card.
    const char* screenshot;
};

std::vector<GuideStep> guideSteps(OnboardingVoiceTool tool) {
    // Both tools end with the same two steps, so these carry the ids 3 and 4 and each tool's own
    // list has to supply exactly 1 and 2 before them.
    const GuideStep tail[] = {
        {3, "onboarding.voice_tool.guide.release_system_fn", nullptr},
        {4, "onboarding.voice_tool.guide.release_wechat_fn", "weixin-app-shortcuts"},
    };
    std::vector<GuideStep> steps;
    if (tool == OnboardingVoiceTool::doubao) {
        steps = {{1, "onboarding.voice_tool.guide.select_doubao", "doubao-menu"},
                 {2, "onboarding.voice_tool.guide.configure_doubao", "doubao-settings"}};
    } else if (tool == OnboardingVoiceTool::weixin) {
        steps = {{1, "onboarding.voice_tool.guide.select_weixin", "weixin-input-menu"},
                 {2, "onboarding.voice_tool.guide.configure_weixin", "weixin-input-settings"}};
    } else {
        return {};
    }
    steps.insert(steps.end(), std::begin(tail), std::end(tail));
    return steps;
}

// Maps the result to a message key. The switch has no default, which lets a compiler warn when a
// new result isn't handled; notApplicable leaves the switch and gets the "waiting" text.
const char* switchMessageKey(OnboardingInputSourceSwitchResult result) {
    switch (result) {
        case OnboardingInputSourceSwitchResult::selected:
            return "onboarding.voice_tool.switch.selected";
        case OnboardingInputSourceSwitchResult::unavailable:
            return "onboarding.voice_tool.switch.unavailable";
        case OnboardingInputSourceSwitchResult::failed:
            return "onboarding.voice_tool.switch.failed";
        case OnboardingInputSourceSwitchResult::notApplicable:
            break;
    }
    return "onboarding.voice_tool.switch.waiting";
}

// A guide screenshot scaled to the width, at most 300 high, with rounded corners.
class Screenshot final : public QWidget, public TakesLook {
  public:
    Screenshot(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
        // The width may grow, but the height is held to what heightForWidth gives, so the layout
        // doesn't stretch the picture's box.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Takes over the picture of another Screenshot, so that this widget can stay in place. The
    // cast isn't checked: the caller must pass a Screenshot.
    bool takeLook(const QWidget& fresh) override {
        const auto& other = static_cast<const Screenshot&>(fresh);
        // QImage compares the pixels, so an equal picture causes no new layout or repaint. A
        // different one may have other proportions and so another height, hence updateGeometry as
        // well as update.
        if (image_ != other.image_) {
            image_ = other.image_;
            updateGeometry();
            update();
        }
        return true;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Keeps the proportions up to the cap: a 1200 by 800 picture at width 440 gives 800 * 440
        // / 1200 = 293, and at width 600 it would be 400, so 300 is returned. The max avoids
        // dividing by zero for an empty picture.
        return std::min(300, image_.height() * width / std::max(1, image_.width()));
    }
    QSize sizeHint() const override { return {300, heightForWidth(300)}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // When the height cap applies, the picture is narrower than the widget. At 600 by 300, a
        // 1200 by 800 picture is fitted to 450 by 300 and starts at x = (600 - 450) / 2 = 75.
        const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRectF box(QPointF((width() - fitted.width()) / 2.0, 0), QSizeF(fitted));
        const QPainterPath shape = ui::continuousRoundedRect(box, 10);
        painter.setClipPath(shape);
        painter.drawImage(box, image_);
        // Clipping ends before the outline is drawn, because the pen is centred on the path and
        // its outer half would be cut away. The colour is resolved at each paint, so it follows
        // the palette.
        painter.setClipping(false);
        painter.setPen(QPen(Ink::primary(0.10).resolve(palette()), 1));
        painter.drawPath(shape);
    }

  private:
    QImage image_;
};

// Returns the picture for the given base name and appearance or, when there is none, a card with a
// text in its place. Callers get a widget either way and needn't test for null.
QWidget* guideScreenshot(const OnboardingViewContext& context, const std::string& base, bool dark,
                         QWidget* parent) {
    if (auto image = context.images.guideScreenshot(base, dark)) {
        auto* view = new Screenshot(std::move(*image), parent);
        view->setObjectName("guideScreenshot");
        return view;
    }
    auto* placeholder = new Card(Ink::primary(0.035), {}, 10, parent);
    placeholder->setObjectName("guideScreenshotMissing");
    placeholder->setMinimumHeight(120);
    auto* layout = new QVBoxLayout(placeholder);
    auto* text = makeLabel(qt(context.text("onboarding.voice_tool.guide.image_missing")), 12,
                           QFont::Normal, Ink::secondary(), placeholder);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    return placeholder;
}

// The panel for the step without a screenshot of its own: a picture, then the state of the
// system's fn key with a mark that fits it.
QWidget* systemFunctionKeyCard(const OnboardingViewContext& context, bool dark, QWidget* parent) {
    // This one flag selects the symbol, its colour, the headline and whether the settings button
    // exists, so they can't contradict each other.
    const bool ready = context.controller.capabilities().systemFunctionKeyAvailable;
    auto* card = new Card(Ink::primary(0.035), {}, 10, parent);
    card->setObjectName("systemFunctionKeyCard");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    column->addWidget(guideScreenshot(context, "system-fn", dark, card));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new SymbolView(ready ? "checkmark.circle.fill" : "exclamationmark.triangle.fill",
                                  ready ? Ink::green() : Ink::orange(), 20, card),
                   0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(
        makeLabel(qt(context.voiceKeyText(ready ? "onboarding.voice_tool.system_fn.ready"
                                                : "onboarding.voice_tool.system_fn.conflict")),
                  14, QFont::DemiBold, Ink::primary(), card));
    texts->addWidget(makeLabel(qt(context.voiceKeyText("onboarding.voice_tool.system_fn.detail")),
                               12, QFont::Normal, Ink::secondary(), card));
    row->addLayout(texts, 1);
    if (!ready) {
        auto* open = new QPushButton(
            qt(context.text("onboarding.voice_tool.system_fn.open_settings")), card);
        open->setObjectName("openKeyboardSettings");
        ui::applyButtonStyle(*open, ui::CompatibilityButtonStyle::prominent);
        onClicked(*open, [&context] {
            // The service may be unset, in which case the click does nothing.
            if (context.services.openKeyboardSettings) {
                context.services.openKeyboardSettings();
            }
        });
        row->addWidget(open, 0, Qt::AlignTop);
    }
    column->addLayout(row);
    return card;
}

// Needs both numbers: step.id is for show and for the object name, while position is what the
// controller is told.
CardButton* stepTile(const OnboardingViewContext& context, const GuideStep& step, int position,
                     bool selected, QWidget* parent) {
    auto* tile = new CardButton(selected ? Ink::accent(0.09) : Ink::primary(0.035),
                                selected ? Ink::accent(0.55) : Ink::primary(0.08), 10, parent);
    tile->setObjectName(QString("guideStep_%1").arg(step.id));
    // Named by its title: the number and the title are labels inside it.
    tile->setAccessibleName(qt(context.voiceKeyText(step.titleKey)));
    tile->setMinimumHeight(54);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    auto* number = new QLabel(QString::number(step.id), tile);
    number->setFixedSize(22, 22);
    number->setAlignment(Qt::AlignCenter);
    QFont font = number->font();
    font.setPixelSize(12);
    font.setBold(true);
    number->setFont(font);
    // A style sheet takes colours as text, so the inks are resolved against the tile's palette
    // here and stay as they are until the tile is built anew. HexArgb keeps the alpha, without
    // which the 0.08 circle would be opaque.
    const QColor circle = (selected ? Ink::accent() : Ink::primary(0.08)).resolve(tile->palette());
    const QColor ink = (selected ? Ink::white() : Ink::primary()).resolve(tile->palette());
    // The radius of 11 is half of the fixed size of 22, which makes the background a circle;
    // change the two together.
    number->setStyleSheet(QString("QLabel { background: %1; color: %2; border-radius: 11px; }")
                              .arg(circle.name(QColor::HexArgb), ink.name(QColor::HexArgb)));
    row->addWidget(number);
    auto* title =
        makeLabel(qt(context.voiceKeyText(step.titleKey)), 12, QFont::Medium, Ink::primary(), tile);
    // Four lines' room: a narrow panel wraps the longer titles onto up to four.
    title->setMinimumHeight(title->fontMetrics().lineSpacing() * 4 + 2);
    // Room for a few characters a line, so a narrow panel never stacks them one a line.
    title->setMinimumWidth(title->fontMetrics().horizontalAdvance(QStringLiteral("0000000")));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(title, 1);
    // Step 3 is about the system's fn key, whose state can be read, so its tile carries a mark
    // even when another step is selected.
    if (step.id == 3) {
        const bool ready = context.controller.capabilities().systemFunctionKeyAvailable;
        row->addWidget(
            new SymbolView(ready ? "checkmark.circle.fill" : "exclamationmark.circle.fill",
                           ready ? Ink::green() : Ink::orange(), 14, tile));
    }
    // Captures the position by value and sends that, not the id: the tile named guideStep_3
    // selects 2.
    tile->makeChoice(selected, [&context, position](CardButton&) {
        context.controller.selectInputMethodGuideStep(position);
    });
    return tile;
}

}  // namespace

OnboardingPiece* makeInputMethodGuide(const OnboardingViewContext& context,
                                      OnboardingVoiceTool tool, QWidget* parent) {
    auto* piece = new RebuildingPiece(
        0,
        [&context, tool](QWidget& self, QVBoxLayout& outer) {
            auto* card = new Card(Ink::material(), Ink::primary(0.08), 14, &self);
            card->setObjectName("inputMethodGuide");
            outer.addWidget(card);
            auto* column = new QVBoxLayout(card);
            column->setContentsMargins(16, 16, 16, 16);
            column->setSpacing(14);
            // Read inside the builder, so each run picks the light or dark screenshots for the
            // appearance at that moment.
            const bool dark = isDarkAppearance(self);
            auto* header = new QVBoxLayout;
            header->setSpacing(5);
            header->addWidget(makeLabel(qt(context.text("onboarding.voice_tool.guide.title")), 15,
                                        QFont::DemiBold, Ink::primary(), card));
            header->addWidget(makeLabel(qt(context.text("onboarding.voice_tool.guide.detail")), 12,
                                        QFont::Normal, Ink::secondary(), card));
            column->addLayout(header);

            const auto result = context.controller.inputSourceSwitchResult();
            const bool selected = result == OnboardingInputSourceSwitchResult::selected;
            auto* status = new Card(Ink::primary(0.035), {}, 10, card);
            status->setObjectName("inputSourceSwitchStatus");
            auto* statusRow = new QHBoxLayout(status);
            statusRow->setContentsMargins(12, 12, 12, 12);
            statusRow->setSpacing(12);
            statusRow->addWidget(
                new SymbolView(selected ? "checkmark.circle.fill" : "keyboard.badge.ellipsis",
                               selected ? Ink::green() : Ink::accent(), 18, status));
            statusRow->addWidget(
                makeLabel(qt(context.localization.format(switchMessageKey(result),
                                                         {context.text(titleKey(tool))})),
                          12, QFont::Medium, Ink::secondary(), status),
                1);
            // Retry is offered just for the two results that mean the switch didn't work; after
            // success or while waiting there is no button.
            if (result == OnboardingInputSourceSwitchResult::unavailable ||
                result == OnboardingInputSourceSwitchResult::failed) {
                auto* retry =
                    new QPushButton(qt(context.text("onboarding.voice_tool.switch.retry")), status);
                retry->setObjectName("inputSourceRetry");
                onClicked(*retry,
                          [&context] { context.controller.switchInputSourceForVoiceTool(); });
                statusRow->addWidget(retry);
            }
            column->addWidget(status);

            const auto steps = guideSteps(tool);
            const int shown = std::clamp(context.controller.selectedInputMethodGuideStep(), 0,
                                         static_cast<int>(steps.size()) - 1);
            auto* grid = new QGridLayout;
            grid->setHorizontalSpacing(8);
            grid->setVerticalSpacing(8);
            for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
                // Two columns, filled row by row: i = 2 goes to row 1, column 0. The tile at the
                // shown position is the one drawn as selected, so it matches the panel below.
                grid->addWidget(stepTile(context, steps[i], i, i == shown, card), i / 2, i % 2);
            }
            grid->setColumnStretch(0, 1);
            grid->setColumnStretch(1, 1);
            column->addLayout(grid);
            const auto& current = steps[static_cast<std::size_t>(shown)];
            // A step without a screenshot name gets the fn-key card; the others get their picture,
            // or its placeholder.
            column->addWidget(current.screenshot
                                  ? guideScreenshot(context, current.screenshot, dark, card)
                                  : systemFunctionKeyCard(context, dark, card));
        },
        parent);
    // The 56 is the left and right margins of 28 each set below, so the card itself is at most 440
    // wide. Change the margins and this sum together.
    piece->setMaximumWidth(440 + 56);
    piece->setContentsMargins(28, 28, 28, 28);
    return piece;
}

}  // namespace farvox::onboarding::view

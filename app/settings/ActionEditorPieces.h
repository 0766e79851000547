#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/CustomKeyboardShortcut.h"
#include "app/settings/SettingsController.h"

// The pieces the action editor and the custom application section share: choice tiles, the
// adaptive grid they sit in, the tinted blocks, the recording bar, the shortcut summary and the
// capture feedback line.
namespace farvox::settings::ActionEditorPieces {

// A row with a leading symbol and one line of text on a rounded rectangle: filled with the
// accent at `chosenFill` and outlined with it at `chosenOutline` when chosen, else the primary
// colour at `plainFill` and the secondary colour at 0.16. One choice of its set: assistive
// technologies read it as a radio button, checked when chosen; a click says what the user chose
// and leaves the mark to the one who draws the tile again. Tab reaches every tile of the set.
class ChoiceTile final : public QAbstractButton {
    Q_OBJECT
  public:
    struct Look {
        double chosenFill = 0.13;
        double chosenOutline = 0.55;
        double plainFill = 0.045;
        int minimumHeight = 34;
        int spacing = 7;
        // The text in the accent colour when chosen.
        bool accentText = false;
    };
    ChoiceTile(const QString& title, bool chosen, std::string_view chosenSymbol,
               std::string_view plainSymbol, Look look, QWidget* parent = nullptr);
    bool isChosen() const { return chosen_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void nextCheckState() override {}

  private:
    bool chosen_;
    std::string symbol_;
    Look look_;
};

// Children in as many columns of at least `minimumColumnWidth` as the width holds, each column
// equally wide, `spacing` apart both ways.
class AdaptiveGrid final : public QWidget {
  public:
    AdaptiveGrid(int minimumColumnWidth, int spacing, QWidget* parent = nullptr);
    void addTile(QWidget* tile);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int columnsFor(int width) const;
    void place(int width);
    int minimumColumnWidth_;
    int spacing_;
    std::vector<QWidget*> tiles_;
};

// `content` padded 12 pixels on a rounded rectangle (radius 10) of the primary colour at 0.035.
QWidget* tintedBlock(QWidget* content, int padding = 12, double radius = 10);

// "Press the shortcut" with the keyboard symbol, and a cancel button that runs `cancel`, on
// the accent at 0.1.
QWidget* recordingBar(const foundation::LocalizationStore& localization,
                      std::function<void()> cancel);

// Turns the prompt of the recording bar within `within` into the word that the key just pressed
// cannot be recorded on this layout; the recording goes on.
void sayKeyNotRecordable(QWidget* within, const foundation::LocalizationStore& localization);

// The recorded shortcut's key label with a green keyboard-check symbol, or "not recorded"
// with a plain keyboard symbol in the secondary colour.
QWidget* shortcutSummary(const std::optional<foundation::CustomKeyboardShortcut>& shortcut,
                         const foundation::LocalizationStore& localization,
                         std::uint16_t dictationKey);

// The outcome of the last recording when it belongs to `contextID`; none otherwise.
QWidget* captureFeedback(SettingsController& controller, std::string_view contextID);

// A label with a leading symbol, in `tint`, 12 pixels medium, optionally wrapping.
QWidget* statusLabel(const QString& text, std::string_view symbolName, const QColor& color,
                     bool wraps);

}  // namespace farvox::settings::ActionEditorPieces

#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "ParlivoAI/PostDictationPolishCoordinator.h"
#include "ParlivoAI/ProgrammingTerm.h"
#include "platform/core/Scheduler.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace farvox::ai {

class ParlivoAIFeature;

// The colours the page's symbols and badges take.
enum class Tint { secondary, accent, blue, orange, purple, green, red };
QColor tintColour(Tint tint, const QWidget& widget);

struct StatusSymbol {
    std::string name;
    Tint tint = Tint::secondary;
    friend bool operator==(const StatusSymbol&, const StatusSymbol&) = default;
};

// The symbol of the status row: a pause sign while polishing is off, else one per state.
StatusSymbol statusSymbol(bool isEnabled, PostDictationPolishState state);
// The aliases draft cut at every ",", "，" and line feed; pieces untrimmed, empty ones kept.
std::vector<std::string> splitAliasDraft(const std::string& draft);
// Whether the text holds anything besides white space and line breaks.
bool hasContent(const std::string& draft);

// A switch: a rounded track with a knob, on or off (the settings kit has none).
class SwitchToggle final : public QAbstractButton {
  public:
    explicit SwitchToggle(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {38, 22}; }

  protected:
    void paintEvent(QPaintEvent*) override;
};

// One of the settings kit's symbols, drawn in its tint.
class SymbolView final : public QWidget {
  public:
    SymbolView(int side, QWidget* parent = nullptr);
    void setSymbol(const std::string& name, Tint tint);
    const std::string& symbol() const { return name_; }
    Tint tint() const { return tint_; }
    QSize sizeHint() const override { return {side_, side_}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int side_;
    std::string name_;
    Tint tint_ = Tint::secondary;
};

// The page of post-dictation polishing: the switch and live status, how a polish run goes, the
// API key, the programming terms, and the privacy and formatting notes. Everything it shows is
// the feature's; of its own it keeps only the drafts of the key and term fields and the chosen
// term kind. It redraws once for each burst of the feature's changes, on `mainQueue`. The key
// field masks what is typed, and the page writes no log.
class ParlivoAISettingsView final : public QWidget {
  public:
    ParlivoAISettingsView(ParlivoAIFeature& feature, core::Scheduler& mainQueue,
                          QWidget* parent = nullptr);
    ~ParlivoAISettingsView() override;

    ProgrammingTermKind termKind() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace farvox::ai

#pragma once

#include <QAbstractButton>
#include <QBoxLayout>
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "app/onboarding/view/LayoutReconciler.h"

namespace farvox::onboarding::view {

// The building blocks every onboarding step draws with. Colours are named by their role and
// resolved against the widget's palette when painted, so light and dark follow the palette.

// A colour by role at an opacity: the text colour (primary), its weaker forms (secondary,
// tertiary), the accent (the palette's highlight), the fixed green, orange and white, and the
// window colour as a translucent material.
struct Ink {
    enum class Role { primary, secondary, tertiary, accent, green, orange, white, material, none };
    Role role = Role::none;
    double opacity = 1.0;

    QColor resolve(const QPalette& palette) const;
    bool isNone() const { return role == Role::none; }
    friend bool operator==(const Ink&, const Ink&) = default;

    static Ink primary(double opacity = 1.0) { return {Role::primary, opacity}; }
    static Ink secondary(double opacity = 1.0) { return {Role::secondary, opacity}; }
    static Ink tertiary(double opacity = 1.0) { return {Role::tertiary, opacity}; }
    static Ink accent(double opacity = 1.0) { return {Role::accent, opacity}; }
    static Ink green(double opacity = 1.0) { return {Role::green, opacity}; }
    static Ink orange(double opacity = 1.0) { return {Role::orange, opacity}; }
    static Ink white(double opacity = 1.0) { return {Role::white, opacity}; }
    // The translucent fill that stands in for a material: the window colour, partly clear.
    static Ink material() { return {Role::material, 0.72}; }
};

QString qt(const std::string& text);

// A symbol of the kit's table, `side` pixels square, in its ink.
class SymbolView final : public QWidget, public TakesLook {
    Q_OBJECT
  public:
    SymbolView(std::string symbol, Ink ink, int side, QWidget* parent = nullptr);
    const std::string& symbol() const { return symbol_; }
    bool takeLook(const QWidget& fresh) override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    Ink ink_;
    int side_;
};

// A symbol centred on a filled circle or rounded square: the tiles of the cards and rows.
class SymbolTile final : public QWidget, public TakesLook {
    Q_OBJECT
  public:
    // `radius` below 0 draws a circle.
    SymbolTile(std::string symbol, Ink symbolInk, int symbolSide, Ink fill, int side,
               double radius = -1, QWidget* parent = nullptr);
    const std::string& symbol() const { return symbol_; }
    bool takeLook(const QWidget& fresh) override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    Ink symbolInk_;
    int symbolSide_;
    Ink fill_;
    double radius_;
};

// A label in a pixel size and weight, in its ink, wrapping unless told otherwise.
QLabel* makeLabel(const QString& text, int pixelSize, QFont::Weight weight, Ink ink,
                  QWidget* parent, bool wrap = true);
// A step's title: 30 bold with letter spacing −0.5, wrapping.
QLabel* makeStepTitle(const QString& text, QWidget* parent);
// A step's detail in the secondary colour.
QLabel* makeStepDetail(const QString& text, int pixelSize, QWidget* parent);

// A rounded rectangle with a fill and an optional one-pixel border, holding a layout.
class Card : public QWidget, public TakesLook {
    Q_OBJECT
  public:
    Card(Ink fill, Ink border, double radius, QWidget* parent = nullptr);
    void setInks(Ink fill, Ink border);
    bool takeLook(const QWidget& fresh) override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Ink fill_;
    Ink border_;
    double radius_;
};

// A card that is a button: labels inside let clicks through. Tab reaches it (a click does not take
// the focus), Space and Return press it, and a ring in the accent colour shows the focus.
class CardButton : public QAbstractButton, public TakesLook {
    Q_OBJECT
  public:
    CardButton(Ink fill, Ink border, double radius, QWidget* parent = nullptr);
    void setInks(Ink fill, Ink border);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool takeLook(const QWidget& fresh) override;

    // One choice among its sibling choices: the arrow keys move between them, and `choose` runs
    // however it becomes checked (a click, the keyboard, an assistive technology's toggle), given
    // the card on screen. Tab reaches every choice, not only the checked one.
    void makeChoice(bool chosen, std::function<void(CardButton& card)> choose);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    Ink fill_;
    Ink border_;
    double radius_;
};

// The fill and border of a choice card, chosen or not.
Ink choiceFill(bool chosen);
Ink choiceBorder(bool chosen);

// The status card: a symbol tile (green when done, else the accent), the title and the wrapping
// detail, on a light card.
Card* makeStatusCard(const std::string& symbol, bool done, const QString& title,
                     const QString& detail, QWidget* parent);
// A feature row: a symbol in the accent colour in a 26-pixel column, then the text.
QWidget* makeFeatureRow(const std::string& symbol, const QString& text, QWidget* parent);
// A notice row on a tinted card: a symbol, then the wrapping text.
Card* makeNoticeCard(const std::string& symbol, Ink tint, const QString& text, double fillOpacity,
                     double borderOpacity, QWidget* parent);
// A small capsule badge in the accent colour.
QLabel* makeBadge(const QString& text, QWidget* parent);
// The selection mark of a choice: a filled check in the accent colour or an empty circle.
SymbolView* makeSelectionMark(bool chosen, int side, QWidget* parent);

// Marks `widget` (a label, or a card of labels) as a status: while the step stays, the window
// tells a screen reader of it when it comes or its text changes. False unmarks it, so a widget
// that takes over a fresh one's look follows it.
void markAsStatus(QWidget& widget, bool status = true);
bool isStatus(const QWidget& widget);
// What a status says: a label's text, or the texts of a card's shown labels.
QString statusText(const QWidget& widget);

// Removes and deletes every item and widget of a layout.
void clearLayout(QLayout* layout);

}  // namespace farvox::onboarding::view

#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <functional>
#include <string>
#include <string_view>

#include "app/settings/SettingsPage.h"
#include "app/settings/SettingsState.h"

// The small pieces the settings pages are laid out from: texts in the pages' fonts, symbols,
// dividers, rows, and the scaffold of a page with a fixed header above scrolling content.
namespace farvox::settings::PageBuilding {

QString q(const std::string& text);
QString q(std::string_view text);

// The colour of a status tint in `palette`.
QColor tintColor(StatusTint tint, const QPalette& palette);
QColor accentColor(const QPalette& palette);
QColor secondaryColor(const QPalette& palette);

enum class TextStyle { headline, subheadline, subheadlineSemibold, body, callout, caption };
// A label in one of the pages' text styles; `secondary` greys it; wraps when asked.
QLabel* text(const QString& content, TextStyle style, bool secondary = false, bool wraps = false);
// A label in the system font of the given pixel size and weight.
QLabel* sizedText(const QString& content, int pixelSize, QFont::Weight weight,
                  bool secondary = false, bool wraps = false);
// A symbol `side` pixels high, centred in a box `frameWidth` wide (and `frameHeight` high, or
// as high as the symbol).
QLabel* symbol(std::string_view name, const QColor& color, int side, int frameWidth,
               int frameHeight = 0);
// The symbol on a circle filled with its colour at opacity 0.14 (the tinted glass look).
QWidget* tintedSymbol(std::string_view name, const QColor& color, int side, int diameter);
// A horizontal line; `leadingInset` pixels in from the left.
QWidget* divider(int leadingInset = 0);
// A vertical line.
QWidget* verticalDivider();
// A button in the standard or prominent style, `width` pixels wide when given.
QPushButton* button(const QString& title, bool prominent = false, int width = 0);
// A button with a symbol before its title.
QPushButton* symbolButton(const QString& title, std::string_view symbolName, bool prominent,
                          int minimumLabelWidth = 0);
// A question over `parent`, deleted once closed: its title and message, a confirming button in
// `confirmRole` and a cancelling one in the reject role, each with its object name. The caller
// picks the default button, wires the buttons and opens it.
struct QuestionTexts {
    QString objectName;
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString message;
    QString confirm;
    QMessageBox::ButtonRole confirmRole = QMessageBox::AcceptRole;
    QString confirmObjectName;
    QString cancel;
    QString cancelObjectName;
};
struct Question {
    QMessageBox* box = nullptr;
    QPushButton* confirm = nullptr;
    QPushButton* cancel = nullptr;
};
Question question(QWidget* parent, const QuestionTexts& texts);
// Wires the answer to a question: its confirming button calls `confirmed`; its cancelling one, or
// closing the box any other way (Escape), calls `cancelled`; either only while `asked()` holds,
// so an answer that comes once the question is withdrawn does nothing.
void onAnswer(const Question& question, QObject* context, std::function<bool()> asked,
              std::function<void()> confirmed, std::function<void()> cancelled);
// The scaffold of a settings page: the header with 22 pixels left and right, 18 above and 14
// below, a divider, and the content in a scroll view without scroll bars, 22 pixels in from each
// side. Subclasses fill header and content in build(); refresh() and retranslate() build both
// again (the scroll position stays). A page too narrow for what it builds side by side (half a
// laptop screen) is built again narrow, with one part under the other, and wide again once it has
// the room. Its least width is not its content's, so the window can be made that narrow.
class ScaffoldPage : public SettingsPage {
    Q_OBJECT
  public:
    explicit ScaffoldPage(QWidget* parent = nullptr);
    void retranslate() override { rebuild(); }
    void refresh() override { rebuild(); }
    QScrollArea* scrollArea() const { return scroll_; }
    bool isNarrow() const { return narrow_; }

  protected:
    // Fills the empty header row and content column.
    virtual void build(QHBoxLayout* header, QVBoxLayout* content) = 0;
    void rebuild();
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool narrowAt(int width) const { return wideWidth_ > width; }

    QWidget* headerHost_;
    QScrollArea* scroll_;
    bool narrow_ = false;
    // The least width of the page built wide, once it was.
    int wideWidth_ = 0;
};

}  // namespace farvox::settings::PageBuilding

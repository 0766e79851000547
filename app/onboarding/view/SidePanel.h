#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <string>

#include "app/foundation/AppSettings.h"

namespace farvox::onboarding::view {

// The side column's background: a diagonal gradient with a soft light disc above the middle;
// it holds one content piece, centred or hanging from the top. Content taller than the panel
// scrolls, so the panel never makes the window taller than a small screen.
class SidePanel final : public QWidget {
    Q_OBJECT
  public:
    explicit SidePanel(QWidget* parent = nullptr);
    void setDark(bool dark);
    bool dark() const { return dark_; }
    // Places `content` (owned by the panel from now on).
    void setContent(QWidget* content, bool hangFromTop);

    // The gradient's start (top left) and end (bottom right) colours.
    static std::pair<QColor, QColor> gradientColors(bool dark);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fitContent();

    bool dark_ = false;
    QScrollArea* scroll_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    bool hangsFromTop_ = false;
};

// What the side panel shows, as a name: it changes exactly when the content must be made anew.
std::string sidePanelChoice(const foundation::AppSettings& settings);
// Whether the content hangs from the top (the input-method guide) instead of being centred.
bool sidePanelHangsFromTop(const foundation::AppSettings& settings);
// Whether the content says something the step needs (the input-method guide, the code to scan,
// the remote's checklist), rather than being a picture alone; a single-column page shows it
// below the step.
bool sidePanelSpeaksToTheStep(const foundation::AppSettings& settings);

}  // namespace farvox::onboarding::view

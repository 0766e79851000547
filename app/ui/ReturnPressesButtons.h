#pragma once

#include <QObject>
#include <vector>

#include "app/ui/CapturedKeyPress.h"
#include "platform/core/Clock.h"

namespace farvox::ui {

// Return and Enter press the focused button, as Space does (a Qt button of a plain window takes
// only Space). A Return the program posted itself (a remote's button mapped to it) is no press
// of the user's and goes on as it came. Installed once on the application.
class ReturnPressesButtons final : public QObject {
    Q_OBJECT
  public:
    // `posters` post the program's own keys; `clock` is theirs.
    ReturnPressesButtons(std::vector<PosterReference> posters, const core::Clock& clock,
                         QObject* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::vector<PosterReference> posters_;
    const core::Clock& clock_;
};

}  // namespace farvox::ui

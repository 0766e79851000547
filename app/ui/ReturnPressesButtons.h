#pragma once

#include <QObject>
#include <vector>

#include "app/ui/CapturedKeyPress.h"
#include "platform/core/Clock.h"

namespace farvox::ui {

// Return and Enter press the button that has the keyboard focus, as Space does, in every window
// of the application (a Qt button of a plain window takes only Space). A Return that the
// program posted itself (a remote's button mapped to it, while one of our windows is in front)
// is no press of the user's and goes on as it came. Installed once on the application; keys for
// anything else pass on.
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

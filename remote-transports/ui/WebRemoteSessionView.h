#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/Clock.h"
#include "remote-transports/ui/WebRemoteSessionModel.h"

class QVBoxLayout;
class QHBoxLayout;

namespace farvox::transports::ui {

// The sheet in which the user follows the web remote: the join link's QR code and the pairing
// code while a phone is awaited, then whether a phone waits for approval, is connected, or why
// the session failed, with Disconnect or Retry, and Close. It keeps no state of its own: every
// announced state is drawn anew. Retry and Disconnect leave the sheet open; Close calls the
// presenter's dismiss action.
class WebRemoteSessionView final : public QWidget {
    Q_OBJECT
  public:
    struct Environment {
        WebRemoteSessionModel& model;
        WebRemoteSessionLocalization localization;
        // The presenter's dismiss action; by default the sheet's window closes.
        std::function<void()> dismiss;
        // "Now" for the expiry's relative time.
        std::function<core::WallTime()> now;
    };

    explicit WebRemoteSessionView(Environment environment, QWidget* parent = nullptr);
    ~WebRemoteSessionView() override;

    // The phrase for a point in time relative to now ("in 10 minutes"), in the locale.
    static std::string relativeTime(core::WallTime when, core::WallTime now,
                                    const std::string& locale);
    // One space between neighbouring characters.
    static std::string spacedPairingCode(const std::string& code);

  private:
    void render(const WebRemoteSessionState& state);
    QWidget* invitationView(const std::string& joinURL, const std::string& pairingCode,
                            const std::string& status);
    QWidget* statusView(const QString& symbol, const std::string& title, const std::string& detail,
                        const QColor& tint);
    QWidget* connectingView();
    std::string expiryText(const std::optional<core::WallTime>& expiresAt) const;

    Environment env_;
    QVBoxLayout* stateArea_ = nullptr;
    QHBoxLayout* buttonArea_ = nullptr;
    QWidget* stateContent_ = nullptr;
    QWidget* buttons_ = nullptr;
    core::Subscription subscription_;
};

}  // namespace farvox::transports::ui

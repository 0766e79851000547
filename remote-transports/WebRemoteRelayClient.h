#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Scheduler.h"
#include "remote-transports/RemoteTransport.h"
#include "remote-transports/WebRemoteProtocol.h"
#include "remote-transports/WebSocketLink.h"

namespace farvox::transports {

// What one run of the web remote starts with.
struct WebRemoteStart {
    std::string relayURL;  // validated by WebRemoteConfiguration
    std::string macName = "Mac";
    std::optional<std::string> appVersion;
    ButtonTitles buttonTitles;
};

// How the owner holds the web remote: the shared transport operations, a start with the relay
// session's values, and the session state, reported on the main queue.
class WebRemoteTransport : public RemoteTransport {
  public:
    using StateHandler = std::function<void(const WebRemoteSessionState&)>;
    // Before the first start, once.
    virtual void setStateHandler(StateHandler handler) = 0;
    // Ends any running connection (without reporting disabled) and opens a new one.
    virtual void start(WebRemoteStart start) = 0;
};

// The web remote's end of the relay: opens the socket, creates a session, reports its state,
// asks the owner to approve the phone page that joins, turns the page's messages into the
// owner's callbacks and answers the page through the relay. It never reconnects by itself.
// All of its work, timers and callbacks run on the queue it is given ("Farvox.webRemote" in the
// application, a ManualScheduler in tests); only the state reports go to the main queue.
class WebRemoteRelayClient final : public WebRemoteTransport {
  public:
    struct Environment {
        core::Scheduler& queue;
        core::Scheduler& mainQueue;
        WebSocketConnector& sockets;
    };

    // A socket that has started dialling must open within this time.
    static constexpr core::Duration openTimeout = std::chrono::seconds{20};
    // No socket lives longer than this, whatever it is doing.
    static constexpr core::Duration socketLifetime = std::chrono::hours{24};
    // One frame of audio is handed on per tick.
    static constexpr core::Duration playoutInterval = kWebAudioTick;

    explicit WebRemoteRelayClient(Environment environment);
    // Work already queued does nothing once the client is gone; destroy it on its queue (or
    // while the queue runs nothing).
    ~WebRemoteRelayClient() override;
    WebRemoteRelayClient(const WebRemoteRelayClient&) = delete;
    WebRemoteRelayClient& operator=(const WebRemoteRelayClient&) = delete;

    void setCallbacks(RemoteTransportCallbacks callbacks) override;
    void setStateHandler(StateHandler handler) override;
    void start(WebRemoteStart start) override;
    // Sends "sessionClose" when running, closes the socket normally and reports disabled
    // (also when already stopped).
    void stop() override;
    void updateButtonTitles(ButtonTitles titles) override;

  private:
    struct Core;
    std::shared_ptr<Core> core_;
};

// Fixed texts of the failed state.
namespace web_failure {
inline constexpr std::string_view closedByPeer = "网页版连接已关闭";
inline constexpr std::string_view cannotConnect = "无法连接网页版服务，请检查网络后重试";
inline constexpr std::string_view receiveFailed = "网页版连接中断，请重新连接";
inline constexpr std::string_view sendFailed = "网页版消息发送失败";
inline constexpr std::string_view invalidSession = "网页版服务返回了无效会话";
inline constexpr std::string_view denied = "已拒绝本次网页连接";
inline constexpr std::string_view relayError = "网页版会话发生错误";
inline constexpr std::string_view sessionEnded = "网页版会话已结束";
}  // namespace web_failure

// Sent with "sessionClose" when this side stops the web remote.
inline constexpr std::string_view kWebSessionCloseReason = "Mac 已断开网页版";
// The phone's name when "sessionReady" gives none.
inline constexpr std::string_view kWebDefaultDeviceName = "手机浏览器";

}  // namespace farvox::transports

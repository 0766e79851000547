#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/automation/KeyTable.h"
#include "app/remote/KeyEventTap.h"

namespace farvox::remote {

class EvdevEventPump;

// The key-event tap of this desktop. No session-wide tap can swallow single events here, so the
// proxy takes the remote's input-event nodes for itself (EVIOCGRAB), hands each key event to the
// handler and re-emits what passes through a uinput clone of each node, which the desktop reads
// instead. Our own synthetic events never pass through it, and neither does any other keyboard.
class EvdevKeyEventProxy final : public KeyEventTap {
  public:
    // The remote's input-event nodes now present.
    using NodeLister = std::function<std::vector<std::string>()>;

    EvdevKeyEventProxy(const automation::KeyTable& table, NodeLister nodes,
                       std::string uinputPath = "/dev/uinput");
    ~EvdevKeyEventProxy() override;

    // False without a writable uinput device, or when a node cannot be taken: with -EBUSY in
    // lastGrabResult when another program holds it. A remote with no nodes yet installs.
    bool install(Handler handler) override;
    void remove() override;
    // A grab never lapses by itself.
    void reenable() override {}

    // Takes the nodes that appeared since the tap was installed (a remote that connected later);
    // false when one of them cannot be taken. Main thread.
    bool takeNewNodes();
    // 0, or the negative errno of the last grab that failed.
    int lastGrabResult() const;
    // Whether the proxy holds this input-event node now: a grab that is ours, not another
    // program's. Main thread.
    bool holds(const std::string& devnode) const;

  private:
    struct Channel;
    bool attach(const std::string& devnode);
    void restartPump();

    const automation::KeyTable& table_;
    NodeLister nodes_;
    std::string uinputPath_;
    Handler handler_;
    std::vector<std::unique_ptr<Channel>> channels_;
    std::unique_ptr<EvdevEventPump> pump_;
    mutable std::mutex mutex_;
    int lastGrabResult_ = 0;
};

}  // namespace farvox::remote

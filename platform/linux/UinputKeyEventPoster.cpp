/*
 * Turns batches of key events into Linux input records and writes them to a descriptor, normally
 * that of a virtual keyboard created through uinput. Opening declares the supported codes on a
 * libevdev description, has the kernel create the device and hands descriptor and device to the
 * poster. One code test serves both opening and sending, so a code the device never declared is
 * refused before anything is written.
 */
#include "platform/linux/UinputKeyEventPoster.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>

#include <cerrno>
#include <vector>

#include "platform/linux/LedgerKeyEventPoster.h"

namespace farvox::linux_desktop {
namespace {

// The key codes of our keyboard: the keys proper (KEY_ESC up to the first button) and the
// further keys above the buttons. The buttons stay off, so the device counts as a keyboard.
constexpr std::uint16_t kLastLowKey = BTN_MISC - 1;
constexpr std::uint16_t kFirstHighKey = KEY_OK;
constexpr std::uint16_t kLastHighKey = BTN_TRIGGER_HAPPY - 1;

// KEY_A (30) passes; 0 (KEY_RESERVED) and BTN_LEFT (0x110), which lies between the two ranges, do
// not.
bool isKeyboardCode(std::uint16_t code) {
    return (code >= KEY_ESC && code <= kLastLowKey) ||
           (code >= kFirstHighKey && code <= kLastHighKey);
}

void append(std::vector<input_event>& out, std::uint16_t type, std::uint16_t code, int value) {
    // The time stays zero, since uinput ignores the timestamp of a written event.
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    out.push_back(event);
}

class UinputKeyEventPoster final : public LedgerKeyEventPoster {
  public:
    // `device` is destroyed before `events` is closed (members go in reverse order).
    UinputKeyEventPoster(const core::Clock& clock, core::UniqueFd events,
                         std::shared_ptr<libevdev_uinput> device)
        : LedgerKeyEventPoster(clock), events_(std::move(events)), device_(std::move(device)) {}

    desktop::PostingBackend postingBackend() const override {
        std::lock_guard lock(mutex_);
        return {"uinput", failed_ ? "uinput_write_failed" : ""};
    }

  protected:
    // One unsupported code refuses the whole batch; an empty batch passes while the descriptor is
    // valid.
    bool canSend(std::span<const desktop::KeyEvent> events) override {
        return events_.valid() && std::all_of(events.begin(), events.end(), [](const auto& event) {
                   return isKeyboardCode(event.code);
               });
    }

    bool send(std::span<const desktop::KeyEvent> events) override {
        std::vector<input_event> written;
        // Each event becomes two records, so three key events make six.
        written.reserve(events.size() * 2);
        for (const auto& event : events) {
            append(written, EV_KEY, event.code, event.down ? 1 : 0);
            // A report after each key keeps a press and its release in separate frames, in order,
            // even within one batch.
            append(written, EV_SYN, SYN_REPORT, 0);
        }
        try {
            core::writeAll(events_.get(), {reinterpret_cast<const char*>(written.data()),
                                           written.size() * sizeof(input_event)});
            failed_ = false;
            return true;
        } catch (const core::FileError&) {
            failed_ = true;
            return false;
        }
    }

  private:
    core::UniqueFd events_;
    std::shared_ptr<libevdev_uinput> device_;
    // Tells how the latest write went: a later success clears it, and postingBackend() reports it.
    bool failed_ = false;
};

}  // namespace

KeyPosterOpening openUinputKeyEventPoster(const core::Clock& clock,
                                          const std::filesystem::path& node) {
    core::UniqueFd fd(::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        // Copied at once, because later calls may overwrite errno.
        const int error = errno;
        if (error == ENOENT || error == ENODEV || error == ENXIO) {
            return {nullptr, "no_uinput"};
        }
        if (error == EACCES || error == EPERM || error == EROFS) {
            return {nullptr, "uinput_not_writable"};
        }
        return {nullptr, "uinput_open_failed"};
    }
    libevdev* keyboard = libevdev_new();
    libevdev_set_name(keyboard, kUinputKeyboardName);
    libevdev_enable_event_type(keyboard, EV_KEY);
    // The kernel drops events whose code was not enabled before the device was created.
    for (unsigned code = KEY_ESC; code <= kLastHighKey; ++code) {
        if (isKeyboardCode(static_cast<std::uint16_t>(code))) {
            libevdev_enable_event_code(keyboard, EV_KEY, code, nullptr);
        }
    }
    libevdev_uinput* device = nullptr;
    // With a descriptor passed in, libevdev leaves closing it to the caller, so it has to outlive
    // the device.
    const int created = libevdev_uinput_create_from_device(keyboard, fd.get(), &device);
    // The description is needed only for creation, so it is freed before the result is checked, on
    // both paths.
    libevdev_free(keyboard);
    if (created != 0) {
        return {nullptr, "uinput_create_failed"};
    }
    return {std::make_unique<UinputKeyEventPoster>(
                clock, std::move(fd),
                std::shared_ptr<libevdev_uinput>(device, libevdev_uinput_destroy)),
            ""};
}

std::unique_ptr<desktop::KeyEventPoster> makeUinputKeyEventPoster(const core::Clock& clock,
                                                                  core::UniqueFd events) {
    // Without a device there is nothing to destroy.
    return std::make_unique<UinputKeyEventPoster>(clock, std::move(events), nullptr);
}

}  // namespace farvox::linux_desktop

#include "platform/linux/AtspiAccessibilityReader.h"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/SerialQueue.h"
#include "platform/linux/DesktopTrust.h"
#include "platform/linux/GlibContextIdler.h"

namespace farvox::linux_desktop {

using desktop::AccessibleNode;
using desktop::AccessibleRole;

namespace {

using namespace std::chrono_literals;

// How long the reader waits for an application to answer one question. An application that
// leaves one unanswered is taken to hang: questions to it fail at once for a while, so that it
// cannot hold the shared thread for long.
constexpr int kCallTimeoutMilliseconds = 1000;
constexpr gint64 kUnansweredLifetimeMicroseconds = 5'000'000;
// How many elements of an active window are looked at when the focus is sought.
constexpr int kFocusSeekBudget = 500;
// A search for the focus that found none is not repeated sooner than this: a caller asking often
// while no window holds a focus does not walk the active windows each time.
constexpr gint64 kFocusSeekIntervalMicroseconds = 250'000;

// libatspi's state is process-wide and not thread-safe: one connection, one thread.
class AtspiThread {
  public:
    static AtspiThread& shared() {
        static auto* thread = new AtspiThread();  // lives as long as the process
        return *thread;
    }

    template <typename Work>
    auto run(Work&& work) -> decltype(work()) {
        if (queue_.isCurrent()) {
            pumpEvents();
            return work();
        }
        return queue_.syncResult([&] {
            pumpEvents();
            return work();
        });
    }

    // Hands the object back to the thread that owns libatspi.
    void release(AtspiAccessible* accessible) {
        if (queue_.isCurrent()) {
            g_object_unref(accessible);
        } else {
            queue_.post([accessible] { g_object_unref(accessible); });
        }
    }

    // Runs work that answers from what the reader keeps in memory: the bus's events wait for
    // the next call that talks to the bus.
    template <typename Work>
    auto runWithoutEvents(Work&& work) -> decltype(work()) {
        return queue_.isCurrent() ? work() : queue_.syncResult(std::forward<Work>(work));
    }

    bool started() const { return started_; }

    // On libatspi's thread only: the applications, by bus name, that left a question
    // unanswered lately.
    void markUnanswered(const std::string& busName) {
        unanswered_[busName] = g_get_monotonic_time();
    }
    bool unanswered(const std::string& busName) {
        const auto found = unanswered_.find(busName);
        if (found == unanswered_.end()) {
            return false;
        }
        if (g_get_monotonic_time() - found->second > kUnansweredLifetimeMicroseconds) {
            unanswered_.erase(found);
            return false;
        }
        return true;
    }
    // The element of the last focus event, or of the last search, unless it lost the focus.
    AtspiAccessible* focused() const { return focused_; }

  private:
    AtspiThread()
        : context_(g_main_context_new()),
          queue_("Farvox.accessibility", makeGlibContextIdler(context_)) {
        queue_.sync([this] { start(); });
    }

    void start() {
        g_main_context_push_thread_default(context_);
        started_ = atspi_init() <= 1;
        if (!started_) {
            return;
        }
        atspi_set_main_context(context_);
        listener_ = atspi_event_listener_new(&AtspiThread::onFocusEvent, this, nullptr);
        atspi_event_listener_register(listener_, "object:state-changed:focused", nullptr);
        // The focus may have moved for the last time before we listened.
        queue_.post([this] { seekFocus(); });
    }

  public:
    // On libatspi's thread only. Whether the element is one of this program's own. Our own
    // windows answer the accessibility bus on the main thread, which may be the one waiting
    // for this thread: the reader never asks them (the bus daemon names their process).
    static bool isOwn(AtspiAccessible* accessible) {
        GError* error = nullptr;
        const guint processId = atspi_accessible_get_process_id(accessible, &error);
        g_clear_error(&error);
        return processId == static_cast<guint>(::getpid());
    }

    // On libatspi's thread only. The last focus known is in one of our own windows, which
    // answer no question now; a focus event may have been missed since: looks again in the
    // other applications' active windows.
    void seekFocusElsewhere() {
        setFocused(nullptr);
        seekFocus();
    }

    // On libatspi's thread only. The element known to hold the focus lost it without an event
    // saying so: forgets it.
    void forgetFocus() { setFocused(nullptr); }

    // On libatspi's thread only. No focus event named the focused element, or the one it named
    // lost the focus: looks for it in the active windows, unless a search found none a moment
    // ago. An application announces no focus it gave before it knew that anybody listened (a Qt
    // application whose window is shown and focused while it still connects to the
    // accessibility bus), and none again until the focus moves; the events alone would never
    // tell that focus. Only a caller's question starts a search, so an idle reader never wakes.
    void seekMissingFocus() {
        if (focused_) {
            return;
        }
        const gint64 now = g_get_monotonic_time();
        if (lastFruitlessSeek_ != 0 && now - lastFruitlessSeek_ < kFocusSeekIntervalMicroseconds) {
            return;
        }
        seekFocus();
        lastFruitlessSeek_ = focused_ ? 0 : g_get_monotonic_time();
    }

  private:
    // The focused element of the active window, unless a focus event came first; our own
    // windows and applications that stopped answering are left out.
    void seekFocus() {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop) {
            return;
        }
        const gint applications = atspi_accessible_get_child_count(desktop, nullptr);
        for (gint a = 0; a < applications && !focused_; ++a) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, a, nullptr);
            if (!application) {
                continue;
            }
            const auto* object = reinterpret_cast<const AtspiObject*>(application);
            if (isOwn(application) ||
                (object->app && object->app->bus_name && unanswered(object->app->bus_name))) {
                g_object_unref(application);
                continue;
            }
            const gint windows = atspi_accessible_get_child_count(application, nullptr);
            for (gint w = 0; w < windows && !focused_; ++w) {
                AtspiAccessible* window =
                    atspi_accessible_get_child_at_index(application, w, nullptr);
                if (window && hasState(window, ATSPI_STATE_ACTIVE)) {
                    int budget = kFocusSeekBudget;
                    setFocused(findFocused(window, budget));
                }
                if (window) {
                    g_object_unref(window);
                }
            }
            g_object_unref(application);
        }
        g_object_unref(desktop);
    }

  public:
    static bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
        AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
        const bool has = states && atspi_state_set_contains(states, state);
        if (states) {
            g_object_unref(states);
        }
        return has;
    }

  private:
    // The focused element at or below `accessible` (a new reference), visiting at most `budget`
    // elements; null when there is none.
    static AtspiAccessible* findFocused(AtspiAccessible* accessible, int& budget) {
        if (--budget < 0) {
            return nullptr;
        }
        if (hasState(accessible, ATSPI_STATE_FOCUSED)) {
            return static_cast<AtspiAccessible*>(g_object_ref(accessible));
        }
        const gint children = atspi_accessible_get_child_count(accessible, nullptr);
        AtspiAccessible* found = nullptr;
        for (gint i = 0; i < children && !found && budget > 0; ++i) {
            if (AtspiAccessible* child =
                    atspi_accessible_get_child_at_index(accessible, i, nullptr)) {
                found = findFocused(child, budget);
                g_object_unref(child);
            }
        }
        return found;
    }

    void pumpEvents() {
        for (int turns = 0; turns < 1000 && g_main_context_iteration(context_, FALSE); ++turns) {
        }
    }

    static void onFocusEvent(AtspiEvent* event, void* data) {
        auto* self = static_cast<AtspiThread*>(data);
        if (event->detail1 == 1 && event->source) {
            self->setFocused(static_cast<AtspiAccessible*>(g_object_ref(event->source)));
        } else if (event->source && self->focused_ &&
                   event->source->parent.app == self->focused_->parent.app &&
                   std::strcmp(event->source->parent.path, self->focused_->parent.path) == 0) {
            self->setFocused(nullptr);
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    void setFocused(AtspiAccessible* accessible) {
        if (focused_) {
            g_object_unref(focused_);
        }
        focused_ = accessible;
    }

    GMainContext* context_;
    core::SerialQueue queue_;
    AtspiEventListener* listener_ = nullptr;
    AtspiAccessible* focused_ = nullptr;
    // When the last search for the focus found none; 0 after one that found it.
    gint64 lastFruitlessSeek_ = 0;
    bool started_ = false;
    std::unordered_map<std::string, gint64> unanswered_;
};

class AtspiNode final : public desktop::AccessibleElement {
  public:
    // Takes over the reference.
    explicit AtspiNode(AtspiAccessible* accessible) : accessible_(accessible) {
        const auto* object = reinterpret_cast<const AtspiObject*>(accessible);
        busName_ = object->app && object->app->bus_name ? object->app->bus_name : "";
        path_ = object->path ? object->path : "";
        identity_ = busName_ + " " + path_;
    }
    // A child known by its address only; libatspi makes its object when something needs it.
    AtspiNode(std::shared_ptr<const AtspiNode> parent, int index, std::string busName,
              std::string path)
        : parent_(std::move(parent)),
          index_(index),
          busName_(std::move(busName)),
          path_(std::move(path)),
          identity_(busName_ + " " + path_) {}
    ~AtspiNode() override {
        if (accessible_) {
            AtspiThread::shared().release(accessible_);
        }
    }
    const std::string& identity() const override { return identity_; }
    const std::string& busName() const { return busName_; }
    const std::string& path() const { return path_; }

    // On libatspi's thread only.
    AtspiAccessible* accessible() const {
        if (!accessible_ && parent_) {
            AtspiAccessible* parent = parent_->accessible();
            accessible_ =
                parent ? atspi_accessible_get_child_at_index(parent, index_, nullptr) : nullptr;
            parent_.reset();
            // The tree may have changed since the child was read ahead: an element now at that
            // index under another address is not this one, and reads as gone.
            if (accessible_ && !isAt(accessible_, busName_, path_)) {
                g_object_unref(accessible_);
                accessible_ = nullptr;
            }
        }
        return accessible_;
    }

  private:
    static bool isAt(AtspiAccessible* accessible, const std::string& busName,
                     const std::string& path) {
        const auto* object = reinterpret_cast<const AtspiObject*>(accessible);
        return object->app && object->app->bus_name && busName == object->app->bus_name &&
               object->path && path == object->path;
    }

    mutable AtspiAccessible* accessible_ = nullptr;
    mutable std::shared_ptr<const AtspiNode> parent_;
    int index_ = 0;
    std::string busName_;
    std::string path_;
    std::string identity_;
};

AccessibleNode wrap(AtspiAccessible* accessible) {
    return accessible ? std::make_shared<AtspiNode>(accessible) : nullptr;
}

// Null for an element of an application that has stopped answering.
AtspiAccessible* unwrap(const AccessibleNode& node) {
    const auto* atspi = dynamic_cast<const AtspiNode*>(node.get());
    return atspi && !AtspiThread::shared().unanswered(atspi->busName()) ? atspi->accessible()
                                                                        : nullptr;
}

// Takes over a string libatspi returned; "" for none.
std::string take(gchar* text, GError* error) {
    std::string result = text && !error ? text : "";
    g_free(text);
    g_clear_error(&error);
    return result;
}

}  // namespace

namespace {

AccessibleRole windowOrOther(AtspiRole role) {
    switch (role) {
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
        case ATSPI_ROLE_FILE_CHOOSER:
            return AccessibleRole::window;
        case ATSPI_ROLE_APPLICATION:
            return AccessibleRole::application;
        default:
            return AccessibleRole::other;
    }
}

// Text inputs: multi-line ones are areas, the others fields, whatever the toolkit calls them;
// password fields are never either.
bool isTextRole(AtspiRole role) {
    return role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_EDITBAR;
}

// The role of an element that is no text input, where telling areas from fields needs no
// further question.
AccessibleRole roleFrom(AtspiRole role) {
    return role == ATSPI_ROLE_PASSWORD_TEXT ? AccessibleRole::passwordText : windowOrOther(role);
}

std::optional<AccessibleRole> roleOf(AtspiAccessible* accessible) {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    if (!isTextRole(role)) {
        return roleFrom(role);
    }
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    const bool multiLine = states && atspi_state_set_contains(states, ATSPI_STATE_MULTI_LINE);
    if (states) {
        g_object_unref(states);
    }
    return multiLine ? AccessibleRole::textArea : AccessibleRole::textField;
}

std::string attribute(AtspiAccessible* accessible, const char* name) {
    GError* error = nullptr;
    GHashTable* attributes = atspi_accessible_get_attributes(accessible, &error);
    g_clear_error(&error);
    std::string value;
    if (attributes) {
        if (const auto* found = static_cast<const char*>(g_hash_table_lookup(attributes, name))) {
            value = found;
        }
        g_hash_table_unref(attributes);
    }
    return value;
}

// Switches the session's accessibility on; applications that build their tree only when
// assistive technologies run then build it.
desktop::AccessibilitySwitchResult switchOnAccessibility() {
    using Result = desktop::AccessibilitySwitchResult;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        return Result::apiDisabled;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    Result result = Result::success;
    if (error) {
        const bool dbusError = error->domain == G_DBUS_ERROR;
        const int code = error->code;
        result = !dbusError ? Result::cannotComplete
                 : code == G_DBUS_ERROR_SERVICE_UNKNOWN || code == G_DBUS_ERROR_NAME_HAS_NO_OWNER
                     ? Result::apiDisabled
                 : code == G_DBUS_ERROR_UNKNOWN_METHOD || code == G_DBUS_ERROR_UNKNOWN_INTERFACE
                     ? Result::notImplemented
                 : code == G_DBUS_ERROR_UNKNOWN_PROPERTY || code == G_DBUS_ERROR_ACCESS_DENIED ||
                         code == G_DBUS_ERROR_PROPERTY_READ_ONLY
                     ? Result::attributeUnsupported
                     : Result::cannotComplete;
        g_error_free(error);
    }
    if (reply) {
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return result;
}

// An element's address on the accessibility bus.
struct ElementAddress {
    std::string busName;
    std::string path;
    std::string identity() const { return busName + " " + path; }
};

// The path of "no element" in answers.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
// The path of an application's own element. Its children are its windows, which callers often
// only list: reading ahead stops at them.
constexpr const char* kApplicationPath = "/org/a11y/atspi/accessible/root";
// Answers read ahead older than this are asked again: the element may have changed since.
constexpr gint64 kPrefetchLifetimeMicroseconds = 2'000'000;
// At most this many elements are read ahead below the elements a walk reaches.
constexpr std::size_t kReadAheadLimit = 5000;
// At most this many questions wait for their answers at once.
constexpr std::size_t kQuestionsInFlight = 512;

// What the read-ahead asks of an element: role, extents and children of every element, and the
// labels and states of the elements a walk goes into.
enum class Question {
    role,
    extents,
    children,
    name,
    identifier,
    description,
    help,
    attributes,
    states
};

// Sends a question without waiting for its answer; null when it could not be sent or its
// application has stopped answering.
DBusPendingCall* ask(DBusConnection* bus, const ElementAddress& to, Question question) {
    if (AtspiThread::shared().unanswered(to.busName)) {
        return nullptr;
    }
    const char* interface = "org.a11y.atspi.Accessible";
    const char* method = nullptr;
    const char* property = nullptr;
    switch (question) {
        case Question::role:
            method = "GetRole";
            break;
        case Question::extents:
            interface = "org.a11y.atspi.Component";
            method = "GetExtents";
            break;
        case Question::children:
            method = "GetChildren";
            break;
        case Question::name:
            property = "Name";
            break;
        case Question::identifier:
            property = "AccessibleId";
            break;
        case Question::description:
            property = "Description";
            break;
        case Question::help:
            property = "HelpText";
            break;
        case Question::attributes:
            method = "GetAttributes";
            break;
        case Question::states:
            method = "GetState";
            break;
    }
    DBusMessage* message = dbus_message_new_method_call(
        to.busName.c_str(), to.path.c_str(), property ? DBUS_INTERFACE_PROPERTIES : interface,
        property ? "Get" : method);
    if (!message) {
        return nullptr;
    }
    dbus_uint32_t coordinates = ATSPI_COORD_TYPE_SCREEN;
    const bool built =
        question == Question::extents
            ? dbus_message_append_args(message, DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID)
        : property ? dbus_message_append_args(message, DBUS_TYPE_STRING, &interface,
                                              DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID)
                   : true;
    DBusPendingCall* pending = nullptr;
    if (!built ||
        !dbus_connection_send_with_reply(bus, message, &pending, kCallTimeoutMilliseconds)) {
        pending = nullptr;
    }
    dbus_message_unref(message);
    return pending;
}

// Waits for the answer to a question sent; null for none or an error. An application that let
// the question's time run out is marked as no longer answering.
DBusMessage* answerOf(DBusPendingCall* pending, const std::string& busName = {}) {
    if (!pending) {
        return nullptr;
    }
    dbus_pending_call_block(pending);
    DBusMessage* reply = dbus_pending_call_steal_reply(pending);
    dbus_pending_call_unref(pending);
    if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR &&
        dbus_message_is_error(reply, DBUS_ERROR_NO_REPLY) && !busName.empty()) {
        AtspiThread::shared().markUnanswered(busName);
    }
    if (reply && dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        dbus_message_unref(reply);
        return nullptr;
    }
    return reply;
}

std::optional<AtspiRole> roleIn(DBusMessage* reply) {
    dbus_uint32_t role = 0;
    if (!reply ||
        !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID)) {
        return std::nullopt;
    }
    return AtspiRole(role);
}

std::optional<desktop::Rect> extentsIn(DBusMessage* reply) {
    DBusMessageIter iter;
    DBusMessageIter box;
    if (!reply || !dbus_message_iter_init(reply, &iter) ||
        dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT) {
        return std::nullopt;
    }
    dbus_message_iter_recurse(&iter, &box);
    std::array<dbus_int32_t, 4> values{};
    for (auto& value : values) {
        if (dbus_message_iter_get_arg_type(&box) != DBUS_TYPE_INT32) {
            return std::nullopt;
        }
        dbus_message_iter_get_basic(&box, &value);
        dbus_message_iter_next(&box);
    }
    return desktop::Rect{double(values[0]), double(values[1]), double(values[2]),
                         double(values[3])};
}

std::optional<std::vector<ElementAddress>> childrenIn(DBusMessage* reply) {
    DBusMessageIter iter;
    DBusMessageIter array;
    if (!reply || !dbus_message_iter_init(reply, &iter) ||
        dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
        return std::nullopt;
    }
    std::vector<ElementAddress> children;
    for (dbus_message_iter_recurse(&iter, &array);
         dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT;
         dbus_message_iter_next(&array)) {
        DBusMessageIter fields;
        dbus_message_iter_recurse(&array, &fields);
        const char* busName = nullptr;
        const char* path = nullptr;
        dbus_message_iter_get_basic(&fields, &busName);
        dbus_message_iter_next(&fields);
        if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_OBJECT_PATH) {
            return std::nullopt;
        }
        dbus_message_iter_get_basic(&fields, &path);
        children.push_back({busName, path});
    }
    return children;
}

// The text of a property's answer; "" when it holds no text.
std::string textIn(DBusMessage* reply) {
    DBusMessageIter iter;
    DBusMessageIter variant;
    if (!reply || !dbus_message_iter_init(reply, &iter) ||
        dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT) {
        return {};
    }
    dbus_message_iter_recurse(&iter, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING) {
        return {};
    }
    const char* text = nullptr;
    dbus_message_iter_get_basic(&variant, &text);
    return text ? text : "";
}

// One attribute of an attribute list; "" when the list lacks it.
std::string attributeIn(DBusMessage* reply, std::string_view name) {
    DBusMessageIter iter;
    DBusMessageIter array;
    if (!reply || std::strcmp(dbus_message_get_signature(reply), "a{ss}") != 0 ||
        !dbus_message_iter_init(reply, &iter)) {
        return {};
    }
    for (dbus_message_iter_recurse(&iter, &array);
         dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&array)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&array, &entry);
        const char* key = nullptr;
        const char* value = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        dbus_message_iter_get_basic(&entry, &value);
        if (key && value && name == key) {
            return value;
        }
    }
    return {};
}

// The state bits of an answer, bit n for state n; none when the element did not answer.
std::optional<std::uint64_t> stateBitsIn(DBusMessage* reply) {
    DBusMessageIter iter;
    DBusMessageIter array;
    if (!reply || std::strcmp(dbus_message_get_signature(reply), "au") != 0 ||
        !dbus_message_iter_init(reply, &iter)) {
        return std::nullopt;
    }
    dbus_message_iter_recurse(&iter, &array);
    const dbus_uint32_t* words = nullptr;
    int count = 0;
    dbus_message_iter_get_fixed_array(&array, &words, &count);
    return count == 2 ? std::uint64_t(words[1]) << 32 | words[0] : 0;
}

bool hasState(std::uint64_t bits, AtspiStateType state) {
    return (bits >> state & 1) != 0;
}

// On libatspi's thread only. The focused element, as the bus's events and, where they tell
// none, a search of the active windows know it. An element that the bus shows without the
// focus, or that is gone, lost it without an event saying so; an application that does not
// answer keeps its element, which the caller's own question then finds unanswered, and so does
// one of our own windows, which is never asked.
AtspiAccessible* currentFocus(AtspiThread& thread) {
    if (!thread.started()) {
        return nullptr;
    }
    if (AtspiAccessible* focused = thread.focused(); focused && !AtspiThread::isOwn(focused)) {
        // libatspi lets go of the application of an element once it leaves the bus.
        const auto* object = reinterpret_cast<const AtspiObject*>(focused);
        const std::string busName =
            object->app && object->app->bus_name ? object->app->bus_name : "";
        DBusConnection* bus = atspi_get_a11y_bus();
        bool lost = busName.empty() || !object->path;
        if (!lost && bus && !thread.unanswered(busName)) {
            DBusMessage* reply =
                answerOf(ask(bus, {busName, object->path}, Question::states), busName);
            const auto bits = stateBitsIn(reply);
            if (reply) {
                dbus_message_unref(reply);
            }
            lost =
                bits ? !hasState(*bits, ATSPI_STATE_FOCUSED) || hasState(*bits, ATSPI_STATE_DEFUNCT)
                     : !thread.unanswered(busName);
        }
        if (lost) {
            thread.forgetFocus();
        }
    }
    thread.seekMissingFocus();
    return thread.focused();
}

// Whether a children list names no element.
bool namesNoElement(const std::vector<ElementAddress>& children) {
    return std::all_of(children.begin(), children.end(),
                       [](const ElementAddress& child) { return child.path == kNullPath; });
}

// Whether a walk reads the labels and states of an element: it goes into containers, and text
// inputs are its candidates.
bool describedOnWalks(const std::optional<AtspiRole>& role,
                      const std::optional<std::vector<ElementAddress>>& children) {
    return (role && isTextRole(*role)) || (children && !namesNoElement(*children));
}

// The states of an element from its state bits; none for an element that is gone.
std::optional<desktop::AccessibleStates> statesFrom(const std::optional<std::uint64_t>& bits) {
    if (!bits || hasState(*bits, ATSPI_STATE_DEFUNCT)) {
        return std::nullopt;
    }
    return desktop::AccessibleStates{
        hasState(*bits, ATSPI_STATE_ENABLED), hasState(*bits, ATSPI_STATE_FOCUSED),
        hasState(*bits, ATSPI_STATE_SELECTED), hasState(*bits, ATSPI_STATE_ACTIVE)};
}

// The role, frame and children of elements, and the labels and states of those a walk goes
// into, asked of whole subtrees before the walk reaches them: the questions go out together and
// their answers come back together instead of one after the other. Each answer is handed out
// once.
class ReadAhead {
  public:
    std::optional<std::optional<AtspiRole>> takeRole(const std::string& identity) {
        return take(identity, &Answers::role);
    }
    std::optional<std::optional<desktop::Rect>> takeFrame(const std::string& identity) {
        if (const Answers* answers = fresh(identity); answers && answers->frameLeftOut) {
            askLeftOutFrames(answers->parent);
        }
        return take(identity, &Answers::frame);
    }
    std::optional<std::optional<std::vector<ElementAddress>>> takeChildren(
        const std::string& identity) {
        return take(identity, &Answers::children);
    }
    std::optional<std::optional<desktop::AccessibleLabels>> takeLabels(
        const std::string& identity) {
        return take(identity, &Answers::labels);
    }
    std::optional<std::optional<std::uint64_t>> takeStates(const std::string& identity) {
        return take(identity, &Answers::states);
    }
    // The state bits read ahead, left for the next take.
    std::optional<std::optional<std::uint64_t>> peekStates(const std::string& identity) {
        const Answers* answers = fresh(identity);
        return answers ? answers->states : std::nullopt;
    }
    // How many elements are below the element, where a read-ahead saw all of them.
    std::optional<std::size_t> descendantCount(const std::string& identity) {
        const Answers* answers = fresh(identity);
        return answers ? answers->descendants : std::nullopt;
    }
    // Whether answers about the element are waiting.
    bool knows(const std::string& identity) { return fresh(identity) != nullptr; }
    // Whether the element was read ahead with the tree it is in.
    bool readWithTree(const std::string& identity) {
        const Answers* answers = fresh(identity);
        return answers && answers->withTree;
    }
    void clear() { answers_.clear(); }

    // Asks about every element; waits for all answers.
    void askAbout(const std::vector<ElementAddress>& elements) {
        DBusConnection* bus = atspi_get_a11y_bus();
        if (!bus || elements.empty()) {
            return;
        }
        Questions questions(*this, false);
        for (const auto& element : elements) {
            questions.addElement(element, {});
        }
        questions.askAll(bus);
    }

    // Asks about children of the parent and everything under them, breadth first, up to
    // kReadAheadLimit elements; waits for all answers. Questions about an element's children go
    // out as soon as its own children are known. Where the parent's whole subtree was seen
    // (`allChildren` and within the limit), the parent learns its size, and the frames of the
    // leaves that are no text inputs are only asked when one of them is read.
    void askBelow(const std::string& parent, const std::vector<ElementAddress>& children,
                  bool allChildren) {
        DBusConnection* bus = atspi_get_a11y_bus();
        if (!bus || children.empty()) {
            return;
        }
        Questions questions(*this, true);
        for (const auto& child : children) {
            questions.addElement(child, parent);
        }
        const auto count = questions.askAll(bus);
        if (Answers* answers = fresh(parent); answers && count && allChildren) {
            answers->descendants = count;
        }
    }

  private:
    struct Answers {
        ElementAddress address;
        std::string parent;
        std::optional<std::optional<AtspiRole>> role;
        std::optional<std::optional<desktop::Rect>> frame;
        std::optional<std::optional<std::vector<ElementAddress>>> children;
        std::optional<std::optional<desktop::AccessibleLabels>> labels;
        std::optional<std::optional<std::uint64_t>> states;
        std::optional<std::size_t> descendants;
        // The frame was not asked: the element is a leaf that walks order in any way.
        bool frameLeftOut = false;
        // Read ahead with the tree it is in, by askBelow.
        bool withTree = false;
        gint64 askedAt = 0;
    };

    // The questions of one read-ahead, asked in order with at most kQuestionsInFlight waiting.
    class Questions {
      public:
        Questions(ReadAhead& readAhead, bool below) : readAhead_(readAhead), below_(below) {}

        void addElement(const ElementAddress& address, const std::string& parent) {
            auto identity = address.identity();
            if (!seen_.insert(identity).second) {
                return;
            }
            if (elements_.size() >= kReadAheadLimit) {
                complete_ = false;
                return;
            }
            Answers& answers = readAhead_.answers_[identity];
            answers = Answers{};
            answers.address = address;
            answers.parent = parent;
            answers.withTree = below_;
            elements_.push_back({&answers, {}, false});
            queue_.push_back({elements_.size() - 1, Question::role});
            queue_.push_back({elements_.size() - 1, Question::children});
        }

        // The frame of an element read ahead without it.
        void addFrame(Answers& answers) {
            elements_.push_back({&answers, {}, false});
            queue_.push_back({elements_.size() - 1, Question::extents});
        }

        // Asks everything; the number of elements asked about when they were all the elements
        // under those first added.
        std::optional<std::size_t> askAll(DBusConnection* bus) {
            std::deque<std::pair<Asked, DBusPendingCall*>> waiting;
            while (!queue_.empty() || !waiting.empty()) {
                if (!queue_.empty() && waiting.size() <= kQuestionsInFlight / 2) {
                    while (!queue_.empty() && waiting.size() < kQuestionsInFlight) {
                        const Asked asked = queue_.front();
                        queue_.pop_front();
                        waiting.emplace_back(
                            asked,
                            ask(bus, elements_[asked.element].answers->address, asked.question));
                    }
                    dbus_connection_flush(bus);
                }
                const auto [asked, pending] = waiting.front();
                waiting.pop_front();
                DBusMessage* reply =
                    answerOf(pending, elements_[asked.element].answers->address.busName);
                answered(asked, reply);
                if (reply) {
                    dbus_message_unref(reply);
                }
                if (queue_.empty() && waiting.empty() && !complete_) {
                    // Walks of a tree too large to see whole read every frame.
                    for (std::size_t element = 0; element < elements_.size(); ++element) {
                        if (elements_[element].answers->frameLeftOut) {
                            queue_.push_back({element, Question::extents});
                        }
                    }
                }
            }
            return complete_ ? std::optional(elements_.size()) : std::nullopt;
        }

      private:
        struct Asked {
            std::size_t element;
            Question question;
        };
        struct Element {
            Answers* answers;
            desktop::AccessibleLabels labels;
            bool unnamed;
        };

        void answered(const Asked& asked, DBusMessage* reply) {
            Element& element = elements_[asked.element];
            Answers& answers = *element.answers;
            switch (asked.question) {
                case Question::role:
                    answers.role = roleIn(reply);
                    break;
                case Question::extents:
                    answers.frame = extentsIn(reply);
                    answers.frameLeftOut = false;
                    break;
                case Question::children:
                    answers.children = childrenIn(reply);
                    answers.askedAt = g_get_monotonic_time();
                    childrenAnswered(asked.element, answers);
                    break;
                // An element without a name is unreadable; its other labels are simply empty.
                case Question::name:
                    element.unnamed = !reply;
                    element.labels.name = textIn(reply);
                    break;
                case Question::identifier:
                    element.labels.identifier = textIn(reply);
                    break;
                case Question::description:
                    element.labels.description = textIn(reply);
                    break;
                case Question::help:
                    element.labels.help = textIn(reply);
                    break;
                case Question::attributes:
                    element.labels.placeholder = attributeIn(reply, "placeholder-text");
                    answers.labels =
                        element.unnamed ? std::nullopt : std::optional(std::move(element.labels));
                    break;
                case Question::states:
                    answers.states = stateBitsIn(reply);
                    break;
            }
        }

        void childrenAnswered(std::size_t element, Answers& answers) {
            const auto& role = *answers.role;
            const auto& children = *answers.children;
            const bool leaf = children && namesNoElement(*children);
            if (leaf) {
                answers.descendants = 0;
            }
            complete_ = complete_ && children;
            if (below_ && leaf && !(role && isTextRole(*role))) {
                answers.frameLeftOut = true;
            } else {
                queue_.push_back({element, Question::extents});
            }
            if (describedOnWalks(role, children)) {
                for (const auto question :
                     {Question::name, Question::identifier, Question::description, Question::help,
                      Question::attributes, Question::states}) {
                    queue_.push_back({element, question});
                }
            }
            if (below_ && children) {
                const std::string identity = answers.address.identity();
                for (const auto& child : *children) {
                    if (child.path != kNullPath) {
                        addElement(child, identity);
                    }
                }
            }
        }

        ReadAhead& readAhead_;
        bool below_;
        bool complete_ = true;
        std::vector<Element> elements_;
        std::unordered_set<std::string> seen_;
        std::deque<Asked> queue_;
    };

    // Asks the frames left out of the parent's children.
    void askLeftOutFrames(const std::string& parent) {
        DBusConnection* bus = atspi_get_a11y_bus();
        if (!bus) {
            return;
        }
        Questions questions(*this, false);
        for (auto& [identity, answers] : answers_) {
            if (answers.frameLeftOut && answers.parent == parent) {
                questions.addFrame(answers);
            }
        }
        questions.askAll(bus);
    }

    Answers* fresh(const std::string& identity) {
        auto found = answers_.find(identity);
        if (found == answers_.end()) {
            return nullptr;
        }
        if (g_get_monotonic_time() - found->second.askedAt > kPrefetchLifetimeMicroseconds) {
            answers_.erase(found);
            return nullptr;
        }
        return &found->second;
    }

    template <typename Value>
    std::optional<Value> take(const std::string& identity, std::optional<Value> Answers::*field) {
        Answers* answers = fresh(identity);
        if (!answers) {
            return std::nullopt;
        }
        auto value = std::move(answers->*field);
        answers->*field = std::nullopt;
        return value;
    }

    std::unordered_map<std::string, Answers> answers_;
};

// Runs `reading` on the element on libatspi's thread; the empty answer without an element.
template <typename Read>
auto readElement(AtspiThread& thread, const AccessibleNode& node, Read&& reading) {
    return thread.run([&] {
        AtspiAccessible* accessible = unwrap(node);
        return accessible ? reading(accessible) : decltype(reading(accessible))();
    });
}

template <typename Read>
auto readText(AtspiThread& thread, const AccessibleNode& node, Read&& reading) {
    return readElement(thread, node, [&](AtspiAccessible* accessible) {
        AtspiText* text = atspi_accessible_get_text_iface(accessible);
        if (!text) {
            return decltype(reading(text))();
        }
        auto result = reading(text);
        g_object_unref(text);
        return result;
    });
}

// A 64-bit FNV-1a hash of an element's address: its application's bus name and its path.
std::uint64_t addressHash(std::string_view busName, std::string_view path) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto feed = [&](std::string_view bytes) {
        for (const char byte : bytes) {
            hash ^= static_cast<unsigned char>(byte);
            hash *= 1099511628211ull;
        }
    };
    feed(busName);
    feed(std::string_view("\0", 1));
    feed(path);
    return hash;
}

// The name of the focused element's role as the rest of the application knows it: text inputs
// by their kind, an editable combo box, a password field; other roles by the desktop's name.
std::string focusRoleName(AtspiRole role, AtspiStateSet* states) {
    if (isTextRole(role)) {
        return atspi_state_set_contains(states, ATSPI_STATE_MULTI_LINE) ? desktop::kTextAreaRole
                                                                        : desktop::kTextFieldRole;
    }
    if (role == ATSPI_ROLE_PASSWORD_TEXT) {
        return desktop::kSecureTextFieldRole;
    }
    if (role == ATSPI_ROLE_COMBO_BOX && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE)) {
        return desktop::kComboBoxRole;
    }
    return take(atspi_role_get_name(role), nullptr);
}

// The element's "HelpText" property, which libatspi has no call for; "" when it has none.
std::string helpText(AtspiAccessible* accessible) {
    DBusConnection* bus = atspi_get_a11y_bus();
    const auto* object = reinterpret_cast<const AtspiObject*>(accessible);
    if (!bus || !object->app || !object->app->bus_name || !object->path) {
        return "";
    }
    DBusMessage* message = dbus_message_new_method_call(object->app->bus_name, object->path,
                                                        "org.freedesktop.DBus.Properties", "Get");
    if (!message) {
        return "";
    }
    const char* interface = "org.a11y.atspi.Accessible";
    const char* property = "HelpText";
    DBusPendingCall* pending = nullptr;
    if (!dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                  &property, DBUS_TYPE_INVALID) ||
        !dbus_connection_send_with_reply(bus, message, &pending, 2000)) {
        pending = nullptr;
    }
    dbus_message_unref(message);
    DBusMessage* reply = answerOf(pending);
    std::string text;
    DBusMessageIter iter;
    DBusMessageIter variant;
    if (reply && dbus_message_iter_init(reply, &iter) &&
        dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&iter, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
            const char* value = nullptr;
            dbus_message_iter_get_basic(&variant, &value);
            text = value ? value : "";
        }
    }
    if (reply) {
        dbus_message_unref(reply);
    }
    return text;
}

// Whether an element counts the offsets in its text in UTF-16 units rather than in code points,
// as the accessibility standard has it: Qt does. The element's own count of its characters
// tells, as soon as the text holds a character beyond the BMP (before that the two agree).
bool countsUtf16Units(std::string_view text, int characterCount) {
    std::int64_t codePoints = 0;
    std::int64_t units = 0;
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        if ((value & 0xC0) != 0x80) {
            ++codePoints;
            units += value >= 0xF0 ? 2 : 1;
        }
    }
    return units != codePoints && characterCount == units;
}

// The name of the toolkit the element's application is made with ("Qt", "GAIL"); "" when it does
// not say. Only the application's own element answers the question.
std::string toolkitOf(AtspiAccessible* accessible) {
    AtspiAccessible* application = atspi_accessible_get_application(accessible, nullptr);
    if (!application) {
        return "";
    }
    std::string name = take(atspi_accessible_get_toolkit_name(application, nullptr), nullptr);
    g_object_unref(application);
    return name;
}

bool isQt(const std::string& toolkit) {
    return toolkit.rfind("Qt", 0) == 0;
}

// Whether the element's offsets count UTF-16 units: Qt's always do, which its character count
// shows only once the text holds a character beyond the BMP.
bool offsetsInUtf16(const std::string& toolkit, std::string_view text, int characterCount) {
    return isQt(toolkit) || countsUtf16Units(text, characterCount);
}

// The UTF-16 length of a UTF-8 text.
std::int64_t utf16Length(std::string_view text) {
    std::int64_t units = 0;
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        if ((value & 0xC0) != 0x80) {
            units += value >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

// The text of the element with its selection, or its caret when nothing is selected, in UTF-16
// units.
void readFocusedText(AtspiAccessible* accessible, desktop::FocusedElement& element) {
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (!text) {
        return;
    }
    GError* error = nullptr;
    const int count = atspi_text_get_character_count(text, &error);
    gchar* content = error ? nullptr : atspi_text_get_text(text, 0, count, &error);
    if (!error && content) {
        element.text = content;
    }
    g_clear_error(&error);
    g_free(content);
    if (element.text) {
        std::optional<std::pair<int, int>> range;
        if (atspi_text_get_n_selections(text, nullptr) > 0) {
            AtspiRange* selected = atspi_text_get_selection(text, 0, nullptr);
            if (selected && selected->end_offset > selected->start_offset) {
                range = std::pair{selected->start_offset, selected->end_offset};
            }
            g_free(selected);
        }
        if (!range) {
            const int caret = atspi_text_get_caret_offset(text, &error);
            if (!error) {
                range = std::pair{caret, caret};
            }
            g_clear_error(&error);
        }
        if (range && offsetsInUtf16(toolkitOf(accessible), *element.text, count)) {
            if (range->first >= 0 && range->second <= utf16Length(*element.text)) {
                element.selection = desktop::Utf16Range{range->first, range->second - range->first};
            }
        } else if (range) {
            element.selection =
                desktop::utf16RangeOfCodePoints(*element.text, range->first, range->second);
        }
    }
    g_object_unref(text);
}

// The identity a focused element is read with: its process and the hash of its address.
std::string focusIdentity(AtspiAccessible* accessible, guint processId) {
    const auto* object = reinterpret_cast<const AtspiObject*>(accessible);
    return std::to_string(std::int32_t(processId)) + ":" +
           std::to_string(
               addressHash(object->app && object->app->bus_name ? object->app->bus_name : "",
                           object->path ? object->path : ""));
}

// Where the focused element's text is changed: the element, its text, the text's content and
// whether its offsets count UTF-16 units (as Qt's do) rather than code points.
struct FocusedText {
    AtspiAccessible* accessible;
    AtspiText* text;
    std::string content;
    bool utf16;

    // The offsets of a UTF-16 range of the content, as the element counts them.
    std::optional<std::pair<int, int>> offsets(desktop::Utf16Range range) const {
        if (utf16) {
            const auto length = utf16Length(content);
            if (range.location < 0 || range.length < 0 || range.location + range.length > length) {
                return std::nullopt;
            }
            return std::pair{int(range.location), int(range.location + range.length)};
        }
        const auto points = desktop::codePointsOfUtf16Range(content, range);
        if (!points) {
            return std::nullopt;
        }
        return std::pair{int(points->first), int(points->second)};
    }

    // The number of offsets `inserted` takes up in the element.
    int length(const std::string& inserted) const {
        int count = 0;
        for (const char byte : inserted) {
            const auto value = static_cast<unsigned char>(byte);
            if ((value & 0xC0) != 0x80) {
                count += utf16 && value >= 0xF0 ? 2 : 1;
            }
        }
        return count;
    }
};

// Runs `change` on the focused element's text while the element with the focus still has
// `identity`; false when it has not, has no text, or the change fails.
template <typename Change>
bool changeFocusedText(AtspiThread& thread, const std::string& identity, Change&& change) {
    AtspiAccessible* focused = currentFocus(thread);
    if (!focused) {
        return false;
    }
    GError* error = nullptr;
    const guint processId = atspi_accessible_get_process_id(focused, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    AtspiStateSet* states = atspi_accessible_get_state_set(focused);
    const bool stillFocused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) &&
                              !atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
    if (states) {
        g_object_unref(states);
    }
    if (!stillFocused || focusIdentity(focused, processId) != identity) {
        return false;
    }
    AtspiText* text = atspi_accessible_get_text_iface(focused);
    if (!text) {
        return false;
    }
    const int count = atspi_text_get_character_count(text, &error);
    gchar* content = error ? nullptr : atspi_text_get_text(text, 0, count, &error);
    bool changed = false;
    if (!error && content) {
        const std::string toolkit = toolkitOf(focused);
        changed = change(
            FocusedText{focused, text, content, offsetsInUtf16(toolkit, content, count)}, toolkit);
    }
    g_clear_error(&error);
    g_free(content);
    g_object_unref(text);
    return changed;
}

// The element read whole, when it still holds the focus and answers.
std::optional<desktop::FocusedElement> readFocused(AtspiAccessible* accessible) {
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    if (!states) {
        return std::nullopt;
    }
    const auto release = [&] { g_object_unref(states); };
    if (!atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) ||
        atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT)) {
        release();
        return std::nullopt;
    }
    GError* error = nullptr;
    const guint processId = atspi_accessible_get_process_id(accessible, &error);
    const AtspiRole role =
        error ? ATSPI_ROLE_INVALID : atspi_accessible_get_role(accessible, &error);
    if (error) {
        g_error_free(error);
        release();
        return std::nullopt;
    }
    desktop::FocusedElement element;
    element.processId = std::int32_t(processId);
    element.identity = focusIdentity(accessible, processId);
    element.role = focusRoleName(role, states);
    element.enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED) &&
                      atspi_state_set_contains(states, ATSPI_STATE_SENSITIVE);
    element.editable = atspi_state_set_contains(states, ATSPI_STATE_EDITABLE) != 0;
    release();
    readFocusedText(accessible, element);
    const auto string = [&](gchar* (*read)(AtspiAccessible*, GError**)) {
        GError* failure = nullptr;
        gchar* value = read(accessible, &failure);
        return take(value, failure);
    };
    element.title = string(&atspi_accessible_get_name);
    element.description = string(&atspi_accessible_get_description);
    element.identifier = string(&atspi_accessible_get_accessible_id);
    element.help = helpText(accessible);
    element.placeholder = attribute(accessible, "placeholder-text");
    return element;
}

class AtspiAccessibilityReader final : public desktop::AccessibilityReader {
  public:
    explicit AtspiAccessibilityReader(std::function<bool()> syntheticInput)
        : syntheticInput_(std::move(syntheticInput)) {}

    bool isAvailable() override {
        return thread_.run([&] {
            if (!thread_.started() || !accessibilityBusEnabled()) {
                return false;
            }
            AtspiAccessible* desktop = atspi_get_desktop(0);
            GError* error = nullptr;
            const bool answers =
                desktop && atspi_accessible_get_child_count(desktop, &error) >= 0 && !error;
            g_clear_error(&error);
            if (desktop) {
                g_object_unref(desktop);
            }
            return answers && (syntheticInput_ ? syntheticInput_() : hasSyntheticInput());
        });
    }

    // What was read ahead inside the block is dropped when the outermost block ends.
    void runOnReaderThread(const std::function<void()>& work) override {
        thread_.run([&] {
            struct Block {
                AtspiAccessibilityReader& reader;
                explicit Block(AtspiAccessibilityReader& entered) : reader(entered) {
                    ++reader.blockDepth_;
                }
                ~Block() {
                    if (--reader.blockDepth_ == 0) {
                        reader.readAhead_.clear();
                    }
                }
            } block(*this);
            work();
        });
    }

    AccessibleNode application(std::int32_t processId) override {
        return thread_.run([&]() -> AccessibleNode {
            AtspiAccessible* desktop = atspi_get_desktop(0);
            AccessibleNode found;
            const int count = desktop ? atspi_accessible_get_child_count(desktop, nullptr) : 0;
            for (int index = 0; index < count && !found; ++index) {
                AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, index, nullptr);
                if (app &&
                    std::int32_t(atspi_accessible_get_process_id(app, nullptr)) == processId) {
                    found = wrap(app);
                } else if (app) {
                    g_object_unref(app);
                }
            }
            if (desktop) {
                g_object_unref(desktop);
            }
            return found;
        });
    }

    AccessibleNode focusedElement() override {
        return thread_.run([&]() -> AccessibleNode {
            AtspiAccessible* focused = currentFocus(thread_);
            return focused ? wrap(static_cast<AtspiAccessible*>(g_object_ref(focused))) : nullptr;
        });
    }

    std::optional<AccessibleRole> role(const AccessibleNode& node) override {
        using Known = std::optional<std::optional<AccessibleRole>>;
        const auto known = thread_.runWithoutEvents([&]() -> Known {
            const auto role = node ? readAhead_.takeRole(node->identity()) : std::nullopt;
            if (!role) {
                return std::nullopt;
            }
            if (!*role) {
                return Known(std::in_place);
            }
            if (!isTextRole(**role)) {
                return roleFrom(**role);
            }
            // Telling areas from fields takes the states, which the walk reads next.
            const auto bits = readAhead_.peekStates(node->identity());
            if (!bits) {
                return std::nullopt;
            }
            return *bits && hasState(**bits, ATSPI_STATE_MULTI_LINE) ? AccessibleRole::textArea
                                                                     : AccessibleRole::textField;
        });
        if (known) {
            return *known;
        }
        return thread_.run([&]() -> std::optional<AccessibleRole> {
            AtspiAccessible* accessible = unwrap(node);
            return accessible ? roleOf(accessible) : std::nullopt;
        });
    }

    std::optional<desktop::AccessibleLabels> labels(const AccessibleNode& node) override {
        if (auto known = thread_.runWithoutEvents(
                [&] { return node ? readAhead_.takeLabels(node->identity()) : std::nullopt; })) {
            return *known;
        }
        return readElement(
            thread_, node,
            [](AtspiAccessible* accessible) -> std::optional<desktop::AccessibleLabels> {
                GError* error = nullptr;
                gchar* name = atspi_accessible_get_name(accessible, &error);
                if (error) {
                    g_error_free(error);
                    g_free(name);
                    return std::nullopt;
                }
                desktop::AccessibleLabels labels;
                labels.name = take(name, nullptr);
                error = nullptr;
                labels.identifier =
                    take(atspi_accessible_get_accessible_id(accessible, &error), error);
                error = nullptr;
                labels.description =
                    take(atspi_accessible_get_description(accessible, &error), error);
                labels.help = helpText(accessible);
                labels.placeholder = attribute(accessible, "placeholder-text");
                return labels;
            });
    }

    std::optional<desktop::AccessibleStates> states(const AccessibleNode& node) override {
        if (auto known = thread_.runWithoutEvents(
                [&] { return node ? readAhead_.takeStates(node->identity()) : std::nullopt; })) {
            return statesFrom(*known);
        }
        return readElement(
            thread_, node,
            [](AtspiAccessible* accessible) -> std::optional<desktop::AccessibleStates> {
                AtspiStateSet* set = atspi_accessible_get_state_set(accessible);
                if (!set || atspi_state_set_contains(set, ATSPI_STATE_DEFUNCT)) {
                    if (set) {
                        g_object_unref(set);
                    }
                    return std::nullopt;
                }
                desktop::AccessibleStates states{
                    atspi_state_set_contains(set, ATSPI_STATE_ENABLED) != 0,
                    atspi_state_set_contains(set, ATSPI_STATE_FOCUSED) != 0,
                    atspi_state_set_contains(set, ATSPI_STATE_SELECTED) != 0,
                    atspi_state_set_contains(set, ATSPI_STATE_ACTIVE) != 0};
                g_object_unref(set);
                return states;
            });
    }

    std::optional<desktop::Rect> frame(const AccessibleNode& node) override {
        if (auto known = thread_.runWithoutEvents(
                [&] { return node ? readAhead_.takeFrame(node->identity()) : std::nullopt; })) {
            return *known;
        }
        return readElement(
            thread_, node, [](AtspiAccessible* accessible) -> std::optional<desktop::Rect> {
                // Asked without first asking which interfaces the element has, a round trip of
                // its own: an element without the component interface answers with an error.
                GError* error = nullptr;
                AtspiRect* extents = atspi_component_get_extents(ATSPI_COMPONENT(accessible),
                                                                 ATSPI_COORD_TYPE_SCREEN, &error);
                std::optional<desktop::Rect> frame;
                if (extents && !error) {
                    frame = desktop::Rect{double(extents->x), double(extents->y),
                                          double(extents->width), double(extents->height)};
                }
                g_clear_error(&error);
                g_free(extents);
                return frame;
            });
    }

    std::vector<AccessibleNode> children(const AccessibleNode& node) override {
        auto atspi = std::dynamic_pointer_cast<const AtspiNode>(node);
        if (!atspi) {
            return {};
        }
        auto known =
            thread_.runWithoutEvents([&] { return readAhead_.takeChildren(atspi->identity()); });
        const auto read = [&] {
            if (!known) {
                // A walk that starts: what was read ahead for an earlier one is dropped.
                readAhead_.clear();
                readAhead_.askAbout({{atspi->busName(), atspi->path()}});
                known = readAhead_.takeChildren(atspi->identity());
            }
            if (!known || !*known) {
                return childrenOneByOne(unwrap(node));
            }
            std::vector<AccessibleNode> result;
            std::vector<ElementAddress> addresses;
            for (std::size_t index = 0; index < (*known)->size(); ++index) {
                auto& address = (**known)[index];
                if (address.path == kNullPath) {
                    continue;
                }
                result.push_back(
                    std::make_shared<AtspiNode>(atspi, int(index), address.busName, address.path));
                if (!readAhead_.knows(result.back()->identity())) {
                    addresses.push_back(std::move(address));
                }
            }
            // Below a tree read ahead up to its limit, the rest goes one group of siblings at a
            // time: a walk that stops at its own limit never wastes more than one tree's reads.
            if (atspi->path() == kApplicationPath || readAhead_.readWithTree(atspi->identity())) {
                readAhead_.askAbout(addresses);
            } else {
                readAhead_.askBelow(atspi->identity(), addresses,
                                    addresses.size() == result.size());
            }
            return result;
        };
        return known ? thread_.runWithoutEvents(read) : thread_.run(read);
    }

    std::optional<std::size_t> knownDescendantCount(const AccessibleNode& node) override {
        return thread_.runWithoutEvents(
            [&] { return node ? readAhead_.descendantCount(node->identity()) : std::nullopt; });
    }

    AccessibleNode parent(const AccessibleNode& node) override {
        return thread_.run([&]() -> AccessibleNode {
            AtspiAccessible* accessible = unwrap(node);
            return accessible ? wrap(atspi_accessible_get_parent(accessible, nullptr)) : nullptr;
        });
    }

    // The ancestor just below the application: toolkits give their top-level windows the role
    // of a frame, a dialog or a plain filler.
    AccessibleNode window(const AccessibleNode& node) override {
        return thread_.run([&]() -> AccessibleNode {
            AtspiAccessible* current = unwrap(node);
            current = current ? static_cast<AtspiAccessible*>(g_object_ref(current)) : nullptr;
            for (int depth = 0; current && depth < 256; ++depth) {
                AtspiAccessible* above = atspi_accessible_get_parent(current, nullptr);
                if (above && atspi_accessible_get_role(above, nullptr) == ATSPI_ROLE_APPLICATION) {
                    g_object_unref(above);
                    return depth == 0 ? (g_object_unref(current), nullptr) : wrap(current);
                }
                g_object_unref(current);
                current = above;
            }
            if (current) {
                g_object_unref(current);
            }
            return nullptr;
        });
    }

    std::optional<std::int32_t> processId(const AccessibleNode& node) override {
        return readElement(
            thread_, node, [](AtspiAccessible* accessible) -> std::optional<std::int32_t> {
                GError* error = nullptr;
                const guint processId = atspi_accessible_get_process_id(accessible, &error);
                if (error) {
                    g_error_free(error);
                    return std::nullopt;
                }
                return std::int32_t(processId);
            });
    }

    bool stoppedAnswering(const AccessibleNode& node) override {
        const auto* atspi = dynamic_cast<const AtspiNode*>(node.get());
        return atspi &&
               thread_.runWithoutEvents([&] { return thread_.unanswered(atspi->busName()); });
    }

    bool setFocus(const AccessibleNode& node) override {
        return readElement(
                   thread_, node,
                   [](AtspiAccessible* accessible) -> std::optional<bool> {
                       AtspiComponent* component = atspi_accessible_get_component_iface(accessible);
                       if (!component) {
                           return false;
                       }
                       GError* error = nullptr;
                       const bool granted = atspi_component_grab_focus(component, &error) && !error;
                       g_clear_error(&error);
                       g_object_unref(component);
                       return granted;
                   })
            .value_or(false);
    }

    bool press(const AccessibleNode& node) override {
        return readElement(thread_, node,
                           [](AtspiAccessible* accessible) -> std::optional<bool> {
                               AtspiAction* action = atspi_accessible_get_action_iface(accessible);
                               if (!action) {
                                   return false;
                               }
                               const int count = atspi_action_get_n_actions(action, nullptr);
                               bool pressed = false;
                               for (int index = 0; index < count && !pressed; ++index) {
                                   const std::string name =
                                       take(atspi_action_get_action_name(action, index, nullptr),
                                            nullptr);
                                   if (g_ascii_strcasecmp(name.c_str(), "press") == 0 ||
                                       g_ascii_strcasecmp(name.c_str(), "click") == 0 ||
                                       g_ascii_strcasecmp(name.c_str(), "activate") == 0) {
                                       pressed = atspi_action_do_action(action, index, nullptr);
                                   }
                               }
                               g_object_unref(action);
                               return pressed;
                           })
            .value_or(false);
    }

    // The desktop has one switch for every application.
    desktop::AccessibilitySwitchResult switchOnFullTree(std::int32_t) override {
        return thread_.run([] { return switchOnAccessibility(); });
    }

    std::optional<std::string> text(const AccessibleNode& node) override {
        return readText(thread_, node, [](AtspiText* text) -> std::optional<std::string> {
            GError* error = nullptr;
            const int count = atspi_text_get_character_count(text, &error);
            if (error) {
                g_error_free(error);
                return std::nullopt;
            }
            error = nullptr;
            gchar* content = atspi_text_get_text(text, 0, count, &error);
            if (error) {
                g_error_free(error);
                g_free(content);
                return std::nullopt;
            }
            return take(content, nullptr);
        });
    }

    std::optional<int> caretOffset(const AccessibleNode& node) override {
        return readText(thread_, node, [](AtspiText* text) -> std::optional<int> {
            GError* error = nullptr;
            const int offset = atspi_text_get_caret_offset(text, &error);
            if (error) {
                g_error_free(error);
                return std::nullopt;
            }
            return offset;
        });
    }

    std::optional<desktop::TextRange> selection(const AccessibleNode& node) override {
        return readText(thread_, node, [](AtspiText* text) -> std::optional<desktop::TextRange> {
            if (atspi_text_get_n_selections(text, nullptr) <= 0) {
                return std::nullopt;
            }
            AtspiRange* range = atspi_text_get_selection(text, 0, nullptr);
            std::optional<desktop::TextRange> result;
            if (range && range->end_offset > range->start_offset) {
                result = desktop::TextRange{range->start_offset, range->end_offset};
            }
            g_free(range);
            return result;
        });
    }

    std::optional<desktop::FocusedElement> readFocusedElement() override {
        return thread_.run([&]() -> std::optional<desktop::FocusedElement> {
            if (!thread_.started() || !accessibilityBusEnabled()) {
                return std::nullopt;
            }
            AtspiAccessible* focused = currentFocus(thread_);
            if (!focused) {
                return std::nullopt;
            }
            if (AtspiThread::isOwn(focused)) {
                thread_.seekFocusElsewhere();
                focused = thread_.focused();
                if (!focused) {
                    return std::nullopt;
                }
            }
            return readFocused(focused);
        });
    }

    bool selectFocusedText(const std::string& identity, desktop::Utf16Range range) override {
        return thread_.run([&] {
            return changeFocusedText(
                thread_, identity, [&](const FocusedText& focused, const std::string&) {
                    const auto offsets = focused.offsets(range);
                    if (!offsets) {
                        return false;
                    }
                    GError* error = nullptr;
                    const bool selected = atspi_text_get_n_selections(focused.text, nullptr) > 0;
                    bool done = false;
                    if (offsets->first == offsets->second) {
                        if (selected) {
                            atspi_text_remove_selection(focused.text, 0, nullptr);
                        }
                        done = atspi_text_set_caret_offset(focused.text, offsets->first, &error);
                    } else if (selected) {
                        done = atspi_text_set_selection(focused.text, 0, offsets->first,
                                                        offsets->second, &error);
                    } else {
                        done = atspi_text_add_selection(focused.text, offsets->first,
                                                        offsets->second, &error);
                    }
                    done = done && !error;
                    g_clear_error(&error);
                    return done;
                });
        });
    }

    bool replaceFocusedSelection(const std::string& identity, const std::string& text) override {
        return thread_.run([&] {
            return changeFocusedText(
                thread_, identity, [&](const FocusedText& focused, const std::string& toolkit) {
                    AtspiEditableText* editable =
                        atspi_accessible_get_editable_text_iface(focused.accessible);
                    if (!editable) {
                        return false;
                    }
                    GError* error = nullptr;
                    int start = atspi_text_get_caret_offset(focused.text, &error);
                    int end = start;
                    if (atspi_text_get_n_selections(focused.text, nullptr) > 0) {
                        AtspiRange* selected = atspi_text_get_selection(focused.text, 0, nullptr);
                        if (selected && selected->end_offset > selected->start_offset) {
                            start = selected->start_offset;
                            end = selected->end_offset;
                        }
                        g_free(selected);
                    }
                    bool done = !error;
                    g_clear_error(&error);
                    if (done && end > start) {
                        done =
                            atspi_editable_text_delete_text(editable, start, end, &error) && !error;
                        g_clear_error(&error);
                    }
                    // Qt takes the inserted length in UTF-16 units, the ATK bridge in bytes.
                    const int length = isQt(toolkit) ? int(utf16Length(text)) : int(text.size());
                    if (done) {
                        done = atspi_editable_text_insert_text(editable, start, text.c_str(),
                                                               length, &error) &&
                               !error;
                        g_clear_error(&error);
                    }
                    if (done) {
                        atspi_text_set_caret_offset(focused.text, start + focused.length(text),
                                                    nullptr);
                    }
                    g_object_unref(editable);
                    return done;
                });
        });
    }

  private:
    static std::vector<AccessibleNode> childrenOneByOne(AtspiAccessible* accessible) {
        std::vector<AccessibleNode> result;
        GError* error = nullptr;
        const int count = accessible ? atspi_accessible_get_child_count(accessible, &error) : 0;
        g_clear_error(&error);
        for (int index = 0; index < count; ++index) {
            if (auto child =
                    wrap(atspi_accessible_get_child_at_index(accessible, index, nullptr))) {
                result.push_back(std::move(child));
            }
        }
        return result;
    }

    std::function<bool()> syntheticInput_;
    AtspiThread& thread_ = AtspiThread::shared();
    ReadAhead readAhead_;  // on libatspi's thread only
    int blockDepth_ = 0;   // runOnReaderThread blocks entered, on libatspi's thread only
};

}  // namespace

std::optional<AccessibleActiveWindow> readAtspiActiveWindow() {
    auto& thread = AtspiThread::shared();
    return thread.run([&]() -> std::optional<AccessibleActiveWindow> {
        AtspiAccessible* desktop = thread.started() ? atspi_get_desktop(0) : nullptr;
        if (!desktop) {
            return std::nullopt;
        }
        std::optional<AccessibleActiveWindow> found;
        const gint applications = atspi_accessible_get_child_count(desktop, nullptr);
        for (gint a = 0; a < applications && !found; ++a) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, a, nullptr);
            if (!application) {
                continue;
            }
            const auto* app = reinterpret_cast<const AtspiObject*>(application)->app;
            if (AtspiThread::isOwn(application) ||
                (app && app->bus_name && thread.unanswered(app->bus_name))) {
                g_object_unref(application);
                continue;
            }
            const gint windows = atspi_accessible_get_child_count(application, nullptr);
            for (gint w = 0; w < windows && !found; ++w) {
                AtspiAccessible* window =
                    atspi_accessible_get_child_at_index(application, w, nullptr);
                if (window && AtspiThread::hasState(window, ATSPI_STATE_ACTIVE)) {
                    GError* error = nullptr;
                    const guint processId = atspi_accessible_get_process_id(application, &error);
                    if (!error && processId > 0) {
                        const auto* object = reinterpret_cast<const AtspiObject*>(window);
                        const std::string busName =
                            object->app && object->app->bus_name ? object->app->bus_name : "";
                        gchar* name = atspi_accessible_get_name(window, nullptr);
                        found = AccessibleActiveWindow{
                            addressHash(busName, object->path ? object->path : ""),
                            static_cast<std::int32_t>(processId), name ? name : ""};
                        g_free(name);
                    }
                    g_clear_error(&error);
                }
                if (window) {
                    g_object_unref(window);
                }
            }
            g_object_unref(application);
        }
        g_object_unref(desktop);
        return found;
    });
}

std::unique_ptr<desktop::AccessibilityReader> makeAtspiAccessibilityReader(
    std::function<bool()> syntheticInput) {
    return std::make_unique<AtspiAccessibilityReader>(std::move(syntheticInput));
}

}  // namespace farvox::linux_desktop

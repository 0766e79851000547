/*
 * Publishes one network service through the Avahi client library and turns the library's callbacks
 * into registration reports. start() builds the poll object and the client, then starts the poll
 * thread; onClient calls publish() once the daemon runs, and onGroup reports the outcome. From
 * then on the callbacks, and so the handler, run on the poll thread. cancel() stops that thread
 * before it frees what the callbacks use.
 */
#include "remote-transports/AvahiServiceAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <mutex>
#include <string>

namespace farvox::transports {

namespace {

class AvahiServiceAdvertiser final : public PhoneServiceAdvertiser {
  public:
    ~AvahiServiceAdvertiser() override { cancel(); }

    void start(const std::string& instanceName, std::uint16_t port, Handler handler) override {
        // These are stored first because avahi_client_new may call onClient before it returns, and
        // that can already publish or report.
        name_ = instanceName;
        port_ = port;
        handler_ = std::move(handler);
        poll_ = avahi_threaded_poll_new();
        if (poll_ == nullptr) {
            report(PhoneServiceRegistration::unavailable);
            return;
        }
        int error = 0;
        // NO_FAIL: a daemon that is not (yet) running is waited for instead of failing; the
        // library watches the daemon's bus name and connects when it appears.
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
                                   &AvahiServiceAdvertiser::onClient, this, &error);
        if (client_ == nullptr) {
            // The poll object stays in poll_, where cancel() frees it.
            report(PhoneServiceRegistration::unavailable);
            return;
        }
        avahi_threaded_poll_start(poll_);
    }

    void cancel() override {
        if (poll_ == nullptr) {
            return;
        }
        // Stopping waits for the poll thread, so no callback runs during the frees below. It must
        // not be called from that thread, so the handler must not call cancel() directly from a
        // callback. The group goes before the client, which would otherwise free it too, and the
        // poll object goes last because the client is attached to it.
        avahi_threaded_poll_stop(poll_);
        if (group_ != nullptr) {
            avahi_entry_group_free(group_);
            group_ = nullptr;
        }
        if (client_ != nullptr) {
            avahi_client_free(client_);
            client_ = nullptr;
        }
        avahi_threaded_poll_free(poll_);
        poll_ = nullptr;
        handler_ = nullptr;
    }

  private:
    void report(PhoneServiceRegistration change) {
        if (handler_) {
            handler_(change);
        }
    }

    // On the poll thread (or inside avahi_client_new).
    static void onClient(AvahiClient* client, AvahiClientState state, void* context) {
        auto* self = static_cast<AvahiServiceAdvertiser*>(context);
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                self->wasRunning_ = true;
                // Passes the callback's client because client_ is still null while
                // avahi_client_new is running.
                self->publish(client);
                break;
            case AVAHI_CLIENT_CONNECTING:
                // No daemon yet: the client waits for its name to appear.
                self->report(PhoneServiceRegistration::unavailable);
                break;
            case AVAHI_CLIENT_FAILURE:
                // The client is dead: a new listener brings a new one (when the daemon went away,
                // at once; else the registration's time-out does).
                if (self->wasRunning_) {
                    // Cleared so that one loss of the daemon is reported once; a failure before
                    // the daemon ever ran reports nothing here. The group pointer is nulled so
                    // that cancel() does not free it again, and the client itself is left for
                    // cancel().
                    self->wasRunning_ = false;
                    if (self->group_ != nullptr) {
                        avahi_entry_group_free(self->group_);
                        self->group_ = nullptr;
                    }
                    self->report(PhoneServiceRegistration::removed);
                }
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The daemon's host name is not settled, so the entries are withdrawn. The emptied
                // group lets publish() add the service again at the next S_RUNNING.
                if (self->group_ != nullptr) {
                    avahi_entry_group_reset(self->group_);
                }
                break;
        }
    }

    static void onGroup(AvahiEntryGroup*, AvahiEntryGroupState state, void* context) {
        auto* self = static_cast<AvahiServiceAdvertiser*>(context);
        switch (state) {
            case AVAHI_ENTRY_GROUP_ESTABLISHED:
                self->report(PhoneServiceRegistration::added);
                break;
            case AVAHI_ENTRY_GROUP_COLLISION:
            case AVAHI_ENTRY_GROUP_FAILURE:
                self->report(PhoneServiceRegistration::removed);
                break;
            // No outcome yet, so nothing is reported.
            case AVAHI_ENTRY_GROUP_UNCOMMITED:
            case AVAHI_ENTRY_GROUP_REGISTERING:
                break;
        }
    }

    // Runs at each S_RUNNING and reuses an existing group. For example, S_RUNNING adds the
    // service, S_REGISTERING resets the group, and the next S_RUNNING finds it empty and adds the
    // service again.
    void publish(AvahiClient* client) {
        if (group_ == nullptr) {
            group_ = avahi_entry_group_new(client, &AvahiServiceAdvertiser::onGroup, this);
            if (group_ == nullptr) {
                report(PhoneServiceRegistration::removed);
                return;
            }
        }
        // A filled group already holds the service, and adding it a second time would be refused.
        if (!avahi_entry_group_is_empty(group_)) {
            return;
        }
        // Default domain, no TXT record.
        if (avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                          AvahiPublishFlags(0), name_.c_str(), kPhoneServiceType,
                                          nullptr, nullptr, port_, nullptr) < 0 ||
            avahi_entry_group_commit(group_) < 0) {
            // Covers only an immediate refusal to add or commit. Success is not known here: it
            // arrives later in onGroup as ESTABLISHED.
            report(PhoneServiceRegistration::removed);
        }
    }

    std::string name_;
    std::uint16_t port_ = 0;
    Handler handler_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    // Null until the first S_RUNNING and again after a running daemon is lost.
    AvahiEntryGroup* group_ = nullptr;
    bool wasRunning_ = false;
};

}  // namespace

std::unique_ptr<PhoneServiceAdvertiser> makeAvahiServiceAdvertiser() {
    return std::make_unique<AvahiServiceAdvertiser>();
}

}  // namespace farvox::transports

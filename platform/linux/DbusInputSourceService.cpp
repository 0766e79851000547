/*
 * Lists, reads, switches and enables keyboard input methods through blocking D-Bus calls to Fcitx
 * 5 or IBus. Each public call picks the framework afresh, Fcitx 5 first, and wraps its connection
 * in a short-lived adapter; engine names are translated to and from the identifiers of the
 * settings on the way. The connections outlive the adapters and are used again by later calls. A
 * missing framework or a failed query comes back as an empty list, no value or false.
 */
#include "platform/linux/DbusInputSourceService.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

// One input method of a Fcitx 5 group: its name and its keyboard layout (empty: the group's).
struct FcitxGroupEntry {
    QString name;
    QString layout;
};
using FcitxGroupEntries = QList<FcitxGroupEntry>;
// Must stand at global scope. It lets a QVariant hold the entry, and with it a QList of entries,
// which enableEngine needs to send the group.
Q_DECLARE_METATYPE(FcitxGroupEntry)

inline QDBusArgument& operator<<(QDBusArgument& argument, const FcitxGroupEntry& entry) {
    // The structure brackets make the two strings one D-Bus value; without them they would go out
    // as separate ones.
    argument.beginStructure();
    argument << entry.name << entry.layout;
    argument.endStructure();
    return argument;
}
// Reads the fields in the order the writer above puts them. qDBusRegisterMetaType needs both
// operators.
inline const QDBusArgument& operator>>(const QDBusArgument& argument, FcitxGroupEntry& entry) {
    argument.beginStructure();
    argument >> entry.name >> entry.layout;
    argument.endStructure();
    return argument;
}

namespace farvox::linux_desktop {
namespace {

// Limits one call, not one operation: Fcitx5::enableEngine makes up to seven calls in a row, so
// with slow answers it can take almost seven seconds.
constexpr int kTimeoutMilliseconds = 1000;
const QString kFcitxService = QStringLiteral("org.fcitx.Fcitx5");
const QString kFcitxPath = QStringLiteral("/controller");
const QString kFcitxInterface = QStringLiteral("org.fcitx.Fcitx.Controller1");
const QString kIbusService = QStringLiteral("org.freedesktop.IBus");
const QString kIbusPath = QStringLiteral("/org/freedesktop/IBus");

// The engine names of one framework; none when it does not answer.
class Framework {
  public:
    virtual ~Framework() = default;
    // No value means the query failed, an empty vector that the framework answered with no engine.
    // The enableEngine methods rely on the difference.
    virtual std::optional<std::vector<std::string>> engines(bool includeAllInstalled) = 0;
    virtual std::optional<std::string> currentEngine() = 0;
    // True only when the framework names the engine as its current one after the switch.
    virtual bool selectEngine(const std::string& engine) = 0;
    // True also when the engine was enabled before; nothing is written then.
    virtual bool enableEngine(const std::string& engine) = 0;
};

// Error replies and timeouts both become none, since only a ReplyMessage passes. A reply may still
// carry no arguments, so callers that read one check for that first.
std::optional<QDBusMessage> call(QDBusConnection& bus, const QString& service, const QString& path,
                                 const QString& interface, const QString& method,
                                 const QList<QVariant>& arguments = {}) {
    auto message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // Block waits without running the event loop, so no other handler of this thread gets in
    // between the calls of one operation.
    auto reply = bus.call(message, QDBus::Block, kTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return std::nullopt;
    }
    return reply;
}

class Fcitx5 final : public Framework {
  public:
    explicit Fcitx5(QDBusConnection bus) : bus_(std::move(bus)) {}

    // The entries of the group come first and the other installed ones after them, so the enabled
    // ones keep their order at the front.
    std::optional<std::vector<std::string>> engines(bool includeAllInstalled) override {
        std::vector<std::string> names;
        // The enabled ones: the input methods of the current group, in its order.
        const auto group = call(QStringLiteral("CurrentInputMethodGroup"));
        if (!group || group->arguments().isEmpty()) {
            return std::nullopt;
        }
        const auto info =
            call(QStringLiteral("InputMethodGroupInfo"), {group->arguments().first()});
        // The reply holds the group's layout first and its entries second: the entries are read
        // here, the layout in enableEngine.
        if (!info || info->arguments().size() < 2) {
            return std::nullopt;
        }
        // Must be const: the non-const overloads of beginStructure() and endStructure() write to
        // the argument instead of reading it.
        const auto items = info->arguments().at(1).value<QDBusArgument>();
        items.beginArray();
        while (!items.atEnd()) {
            QString name;
            QString layout;
            items.beginStructure();
            items >> name >> layout;
            items.endStructure();
            names.push_back(name.toStdString());
        }
        items.endArray();
        if (!includeAllInstalled) {
            return names;
        }
        const auto available = call(QStringLiteral("AvailableInputMethods"));
        if (!available || available->arguments().isEmpty()) {
            return std::nullopt;
        }
        const auto all = available->arguments().first().value<QDBusArgument>();
        all.beginArray();
        while (!all.atEnd()) {
            QString uniqueName;
            // Only the first field of the structure is needed; endStructure() moves past the rest.
            all.beginStructure();
            all >> uniqueName;
            all.endStructure();
            const auto name = uniqueName.toStdString();
            // Keeps an enabled engine from appearing twice: a group of "keyboard-us" and "pinyin"
            // with "pinyin" and "mozc" available gives "keyboard-us", "pinyin", "mozc".
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
        }
        all.endArray();
        return names;
    }

    std::optional<std::string> currentEngine() override {
        const auto reply = call(QStringLiteral("CurrentInputMethod"));
        if (!reply || reply->arguments().isEmpty()) {
            return std::nullopt;
        }
        const auto name = reply->arguments().first().toString().toStdString();
        // An empty name counts as no current engine, so it is not passed on as an identifier.
        return name.empty() ? std::nullopt : std::optional(name);
    }

    bool selectEngine(const std::string& engine) override {
        // The controller answers no error for an input method it cannot switch to: the switch
        // counts once the current one is the engine.
        return call(QStringLiteral("SetCurrentIM"), {QString::fromStdString(engine)}) &&
               currentEngine() == engine;
    }

    // Appends the engine to the current group, keeping the group's layout and order.
    bool enableEngine(const std::string& engine) override {
        // A failed read must stop here: the write below sends the complete list of entries, and
        // one built from nothing would hold the new engine alone.
        const auto enabled = engines(false);
        if (!enabled) {
            return false;
        }
        if (std::find(enabled->begin(), enabled->end(), engine) != enabled->end()) {
            return true;
        }
        // engines() returns only the entries' names, so the group's name and layout are asked for
        // again; both go back unchanged in the write.
        const auto group = call(QStringLiteral("CurrentInputMethodGroup"));
        if (!group || group->arguments().isEmpty()) {
            return false;
        }
        const auto name = group->arguments().first().toString();
        const auto info = call(QStringLiteral("InputMethodGroupInfo"), {name});
        if (!info || info->arguments().size() < 2) {
            return false;
        }
        FcitxGroupEntries items;
        for (const auto& existing : *enabled) {
            items.push_back({QString::fromStdString(existing), QString()});
        }
        items.push_back({QString::fromStdString(engine), QString()});
        // Both types must be registered before the call below, or Qt D-Bus cannot write the list
        // into the message. Registering again at a later call does no harm.
        qDBusRegisterMetaType<FcitxGroupEntry>();
        qDBusRegisterMetaType<FcitxGroupEntries>();
        if (!call(QStringLiteral("SetInputMethodGroupInfo"),
                  {name, info->arguments().first(), QVariant::fromValue(items)})) {
            return false;
        }
        // The group is read back, so a reply without effect does not count as success.
        const auto after = engines(false);
        return after && std::find(after->begin(), after->end(), engine) != after->end();
    }

  private:
    // This member hides the free function call() inside the class, which is why the body needs the
    // qualified name.
    std::optional<QDBusMessage> call(const QString& method, const QList<QVariant>& arguments = {}) {
        return linux_desktop::call(bus_, kFcitxService, kFcitxPath, kFcitxInterface, method,
                                   arguments);
    }

    // A handle: copies share one connection, and destroying the adapter does not close it.
    QDBusConnection bus_;
};

// An IBus engine description is a serialized object: ("IBusEngineDesc", attachments, name, ...).
std::optional<std::string> engineName(QVariant value) {
    // The description may lie inside several variants, one in the other; all layers come off
    // before its type is checked.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    if (value.userType() != qMetaTypeId<QDBusArgument>()) {
        return std::nullopt;
    }
    const auto argument = value.value<QDBusArgument>();
    // Checked before beginStructure(), which needs a structure at this place. Other values give
    // none.
    if (argument.currentType() != QDBusArgument::StructureType) {
        return std::nullopt;
    }
    QString type;
    QVariantMap attachments;
    QString name;
    argument.beginStructure();
    // The fields can only be read in order, so the attachments are extracted just to reach the
    // name behind them.
    argument >> type >> attachments >> name;
    argument.endStructure();
    if (type != QStringLiteral("IBusEngineDesc") || name.isEmpty()) {
        return std::nullopt;
    }
    return name.toStdString();
}

class Ibus final : public Framework {
  public:
    explicit Ibus(QDBusConnection bus) : bus_(std::move(bus)) {}

    // Active engines come first, then the remaining installed ones if asked for. A failed read of
    // either property gives none for the whole list, not a partial one.
    std::optional<std::vector<std::string>> engines(bool includeAllInstalled) override {
        std::vector<std::string> names;
        for (const auto* property : {"ActiveEngines", "Engines"}) {
            // std::string makes this a comparison of text; == on the bare pointers would compare
            // addresses.
            if (!includeAllInstalled && std::string(property) == "Engines") {
                break;
            }
            auto value = read(QString::fromLatin1(property));
            if (!value) {
                return std::nullopt;
            }
            while (value->userType() == qMetaTypeId<QDBusVariant>()) {
                *value = value->value<QDBusVariant>().variant();
            }
            const auto list = value->value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QDBusVariant element;
                list >> element;
                // An element that is no engine description is skipped without failing the list,
                // and an engine found in both properties stays once, at its place among the active
                // ones.
                if (const auto name = engineName(element.variant());
                    name && std::find(names.begin(), names.end(), *name) == names.end()) {
                    names.push_back(*name);
                }
            }
            list.endArray();
        }
        return names;
    }

    std::optional<std::string> currentEngine() override {
        const auto value = read(QStringLiteral("GlobalEngine"));
        // No value covers both a failed read and a property that holds no engine description.
        return value ? engineName(*value) : std::nullopt;
    }

    // As with Fcitx 5, a reply alone is not enough: the global engine is read back and must be the
    // one asked for.
    bool selectEngine(const std::string& engine) override {
        return call(bus_, kIbusService, kIbusPath, kIbusService, QStringLiteral("SetGlobalEngine"),
                    {QString::fromStdString(engine)}) &&
               currentEngine() == engine;
    }

    // Preloads the engine with the active ones, which is how IBus enables an engine.
    bool enableEngine(const std::string& engine) override {
        const auto active = engines(false);
        if (!active) {
            return false;
        }
        if (std::find(active->begin(), active->end(), engine) != active->end()) {
            return true;
        }
        // The property is written as a whole, so the active names go in first, in their order, and
        // the new engine last.
        QStringList names;
        for (const auto& name : *active) {
            names << QString::fromStdString(name);
        }
        names << QString::fromStdString(engine);
        // Properties.Set takes its value as a variant, hence the QDBusVariant; a bare string list
        // would give the message another signature. True means that the call was answered; the
        // list is not read back.
        return call(bus_, kIbusService, kIbusPath,
                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {kIbusService, QStringLiteral("PreloadEngines"),
                     QVariant::fromValue(QDBusVariant(names))})
            .has_value();
    }

  private:
    // The value is still inside the variant that Properties.Get answers with; engines() and
    // engineName() unwrap it.
    std::optional<QVariant> read(const QString& property) {
        const auto reply =
            call(bus_, kIbusService, kIbusPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {kIbusService, property});
        if (!reply || reply->arguments().isEmpty()) {
            return std::nullopt;
        }
        return reply->arguments().first();
    }

    QDBusConnection bus_;
};

// Extraction with >> leaves out the newline at the end, which would otherwise get into the file
// name built from the id. Empty when neither file yields one.
std::string readMachineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream file(path);
        std::string id;
        if (file >> id && !id.empty()) {
            return id;
        }
    }
    return {};
}

// IBus writes its bus address to $XDG_CONFIG_HOME/ibus/bus/<machine id>-<host>-<display>.
std::string ibusAddressOfThisDisplay() {
    // The variable wins over the file; set but empty, it counts as unset.
    if (const char* address = std::getenv("IBUS_ADDRESS"); address && *address) {
        return address;
    }
    const char* display = std::getenv("DISPLAY");
    std::string displayName = display ? display : "";
    std::string host = "unix";
    std::string number = "0";
    // ":1.0" gives host "unix" and number "1"; "box:10.0" gives "box" and "10". The screen after
    // the dot is not part of the file name.
    if (const auto colon = displayName.rfind(':'); colon != std::string::npos) {
        if (colon > 0) {
            host = displayName.substr(0, colon);
        }
        number = displayName.substr(colon + 1);
        number = number.substr(0, number.find('.'));
    } else if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        // Reached only when DISPLAY has no colon: "wayland-0" makes the file name end in
        // "-unix-wayland-0". With neither variable it ends in "-unix-0".
        number = wayland;
    }
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        config = std::string(home) + "/.config";
    } else {
        return {};
    }
    std::ifstream file(config + "/ibus/bus/" + readMachineId() + "-" + host + "-" + number);
    std::string line;
    while (std::getline(file, line)) {
        // rfind from position 0 tests for the prefix only. The 13 is its length; cutting by length
        // matters because the address can contain "=" itself.
        if (line.rfind("IBUS_ADDRESS=", 0) == 0) {
            return line.substr(13);
        }
    }
    // Also reached when the file cannot be opened, as getline then fails at once.
    return {};
}

// Shared by all services of the process, because connection names are process-wide: connectToBus
// with a name in use returns the existing connection instead of opening one.
std::atomic<int> connectionCounter{0};

// Keeps connections between calls but neither the framework nor its engines, so a change of
// framework shows at the next call. The members change without a lock: calls on one object must
// not overlap.
class DbusInputSourceService final : public desktop::InputSourceService {
  public:
    DbusInputSourceService(std::function<std::map<std::string, std::string>()> namedEngines,
                           InputSourceBuses buses)
        : namedEngines_(std::move(namedEngines)), buses_(std::move(buses)) {}
    // Closes only the connections opened by connect(). The shared session bus has no name in the
    // list and is left alone.
    ~DbusInputSourceService() override {
        for (const auto& name : connectionNames_) {
            QDBusConnection::disconnectFromBus(name);
        }
    }

    // Empty both when no framework answers and when its query fails. The order is the framework's.
    std::vector<std::string> inputSourceIDs(bool includeAllInstalled) override {
        auto framework = currentFramework();
        if (!framework) {
            return {};
        }
        const auto engines = framework->engines(includeAllInstalled);
        if (!engines) {
            return {};
        }
        // Asked for once, so the whole list is translated by the same settings.
        const auto named = namedEngines();
        std::vector<std::string> identifiers;
        for (const auto& engine : *engines) {
            identifiers.push_back(identifierOfEngine(engine, named));
        }
        return identifiers;
    }

    std::optional<std::string> currentInputSourceID() override {
        auto framework = currentFramework();
        if (!framework) {
            return std::nullopt;
        }
        const auto engine = framework->currentEngine();
        return engine ? std::optional(identifierOfEngine(*engine, namedEngines())) : std::nullopt;
    }

    bool selectInputSource(const std::string& identifier) override {
        auto framework = currentFramework();
        if (!framework) {
            return false;
        }
        const auto named = namedEngines();
        const auto found = named.find(identifier);
        // An identifier without a named engine goes to the framework unchanged, so the plain
        // engine names that inputSourceIDs returns work here too.
        return framework->selectEngine(found != named.end() ? found->second : identifier);
    }

    bool enableInputSource(const std::string& identifier) override {
        auto framework = currentFramework();
        if (!framework) {
            return false;
        }
        const auto named = namedEngines();
        const auto found = named.find(identifier);
        return framework->enableEngine(found != named.end() ? found->second : identifier);
    }

  private:
    // Only engines with a name count.
    std::map<std::string, std::string> namedEngines() const {
        // Calling an empty std::function would throw, so a missing one counts as no names.
        auto named = namedEngines_ ? namedEngines_() : std::map<std::string, std::string>{};
        // Left in, an entry without a name would make selectInputSource send an empty engine name
        // instead of the identifier.
        std::erase_if(named, [](const auto& entry) { return entry.second.empty(); });
        return named;
    }
    static std::string identifierOfEngine(const std::string& engine,
                                          const std::map<std::string, std::string>& named) {
        // When two identifiers name the same engine, the first in the map's sorted order wins:
        // with "a" and "b" both naming "mozc", the engine "mozc" gives "a". An engine that no
        // entry names is its own identifier.
        for (const auto& [identifier, name] : named) {
            if (name == engine) {
                return identifier;
            }
        }
        return engine;
    }

    // The name is noted whether or not the connection succeeds, so the destructor covers failed
    // ones too.
    QDBusConnection connect(const std::string& address) {
        const auto name = QStringLiteral("farvox-input-sources-%1").arg(++connectionCounter);
        connectionNames_.push_back(name);
        return QDBusConnection::connectToBus(QString::fromStdString(address), name);
    }

    // Fcitx 5 when its controller is on the session bus, else IBus when its bus answers.
    std::unique_ptr<Framework> currentFramework() {
        // Opened at the first call and then kept.
        if (!session_) {
            session_ = buses_.sessionBusAddress.empty() ? QDBusConnection::sessionBus()
                                                        : connect(buses_.sessionBusAddress);
        }
        // interface() is only of use on a connected bus, so the connection is tested first. An
        // error reply reads as false, and the search goes on to IBus.
        if (session_->isConnected() && session_->interface() &&
            session_->interface()->isServiceRegistered(kFcitxService).value()) {
            return std::make_unique<Fcitx5>(*session_);
        }
        // Looked up at each call, so an address that changed, as after a restart of IBus, is
        // noticed and leads to a new connection below.
        const auto address =
            buses_.ibusAddress.empty() ? ibusAddressOfThisDisplay() : buses_.ibusAddress;
        if (address.empty()) {
            return nullptr;
        }
        if (!ibus_ || address != ibusAddress_) {
            ibus_ = connect(address);
            ibusAddress_ = address;
        }
        if (!ibus_->isConnected()) {
            // Dropped so that the next call connects again even if the address is still the same.
            ibus_.reset();
            return nullptr;
        }
        return std::make_unique<Ibus>(*ibus_);
    }

    std::function<std::map<std::string, std::string>()> namedEngines_;
    InputSourceBuses buses_;
    std::optional<QDBusConnection> session_;
    std::optional<QDBusConnection> ibus_;
    // The address ibus_ was opened with; it tells whether the connection can be used again.
    std::string ibusAddress_;
    // Holds replaced IBus connections as well, until the destructor closes them all.
    std::vector<QString> connectionNames_;
};

}  // namespace

// Opens no connection yet; the first call on the service does.
std::unique_ptr<desktop::InputSourceService> makeDbusInputSourceService(
    std::function<std::map<std::string, std::string>()> namedEngines, InputSourceBuses buses) {
    return std::make_unique<DbusInputSourceService>(std::move(namedEngines), std::move(buses));
}

}  // namespace farvox::linux_desktop

// The voice remote's HID device as the kernel would show it, for the road tests on a machine that
// cannot make one (no /dev/uhid): loaded into the program with LD_PRELOAD, it stands in for what
// the kernel's HID-over-GATT driver makes of a connected remote, as python3-dbusmock stands in for
// BlueZ. It is inert unless FARVOX_ROAD_HID_SOCKET names the test's listening socket.
//
// - udev: one more HID device (0005:2717:32B8) with its hidraw and input-event nodes in the
//   "hidraw" and "input" enumerations.
// - /dev/hidraw200 connects to the test's SOCK_SEQPACKET socket: one message is one report, and
//   the test closing it is the device going away.
// - /dev/input/event200 has a key table for EVIOCGKEYCODE_V2 and EVIOCSKEYCODE_V2 (the program
//   remaps the voice key and the power button) and takes EVIOCGRAB.
// - The permission reading sees the node in /dev, /sys/class/hidraw and access().
// Every other call goes on through dlsym(RTLD_NEXT).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

struct Device {
    const char* syspath;
    const char* sysname;
    const char* subsystem;
    const char* devnode;  // none for the devices above the nodes
    const Device* parent;
    std::map<std::string, std::string> properties;
    std::map<std::string, std::string> attributes;
};

const Device kHid{"/sys/devices/virtual/misc/uhid/0005:2717:32B8.00C8",
                  "0005:2717:32B8.00C8",
                  "hid",
                  nullptr,
                  nullptr,
                  {{"HID_ID", "0005:00002717:000032B8"},
                   {"HID_NAME", "MI RC"},
                   {"HID_PHYS", "00:01:02:03:04:05"},
                   {"HID_UNIQ", "aa:bb:cc:dd:ee:01"}},
                  {}};
const Device kHidraw{"/sys/devices/virtual/misc/uhid/0005:2717:32B8.00C8/hidraw/hidraw200",
                     "hidraw200",
                     "hidraw",
                     "/dev/hidraw200",
                     &kHid,
                     {{"DEVNAME", "/dev/hidraw200"}},
                     {}};
const Device kInput{"/sys/devices/virtual/misc/uhid/0005:2717:32B8.00C8/input/input200",
                    "input200",
                    "input",
                    nullptr,
                    &kHid,
                    {{"NAME", "\"MI RC\""}},
                    {{"id/vendor", "2717"}, {"id/product", "32b8"}}};
const Device kEvent{"/sys/devices/virtual/misc/uhid/0005:2717:32B8.00C8/input/input200/event200",
                    "event200",
                    "input",
                    "/dev/input/event200",
                    &kInput,
                    {{"DEVNAME", "/dev/input/event200"}},
                    {}};
const Device* const kDevices[] = {&kHid, &kHidraw, &kInput, &kEvent};

// The name the event node's descriptors carry (a memfd), so an ioctl knows them.
constexpr const char* kEventMemfd = "farvox-road-event200";
// What /sys/class/hidraw/<node>/device leads to.
constexpr const char* kHidrawClassLink = "/sys/class/hidraw/hidraw200/device";

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

const char* socketPath() {
    static const char* path = std::getenv("FARVOX_ROAD_HID_SOCKET");
    return path != nullptr && *path != '\0' ? path : nullptr;
}

const Device* fake(const void* handle) {
    for (const Device* device : kDevices) {
        if (handle == device) {
            return device;
        }
    }
    return nullptr;
}

std::mutex mutex;
// The enumerations that list the stand-in's node first: its entry, then the real list.
struct Entry {
    const char* name;
    udev_list_entry* next;
};
std::map<udev_enumerate*, Entry> enumerations;
// The directory listings of /dev that have listed the node already.
std::set<DIR*> listed;
// The remote's key table by HID scan code (usage page 7): the voice key F5 and the power button,
// the two keys the program remaps.
std::map<std::uint32_t, std::uint32_t> keymap{{0x7003E, KEY_F5}, {0x70066, KEY_POWER}};

const Entry* fakeEntry(const udev_list_entry* entry) {
    for (const auto& [enumeration, fakeOne] : enumerations) {
        if (entry == reinterpret_cast<const udev_list_entry*>(&fakeOne)) {
            return &fakeOne;
        }
    }
    return nullptr;
}

bool isEventNode(int fd) {
    char link[64];
    char target[128];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) {
        return false;
    }
    target[length] = '\0';
    return std::strncmp(target, "/memfd:", 7) == 0 &&
           std::strncmp(target + 7, kEventMemfd, std::strlen(kEventMemfd)) == 0;
}

// The hidraw node: a connection to the test's socket, one message a report.
int openHidraw(int flags) {
    const int fd = ::socket(AF_UNIX,
                            SOCK_SEQPACKET | ((flags & O_NONBLOCK) != 0 ? SOCK_NONBLOCK : 0) |
                                ((flags & O_CLOEXEC) != 0 ? SOCK_CLOEXEC : 0),
                            0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        errno = ENODEV;  // the test has let the remote go
        return -1;
    }
    return fd;
}

int openNode(const char* path, int flags, bool& handled) {
    handled = socketPath() != nullptr &&
              (std::strcmp(path, kHidraw.devnode) == 0 || std::strcmp(path, kEvent.devnode) == 0);
    if (!handled) {
        return -1;
    }
    if (std::strcmp(path, kHidraw.devnode) == 0) {
        return openHidraw(flags);
    }
    return static_cast<int>(
        ::memfd_create(kEventMemfd, (flags & O_CLOEXEC) != 0 ? MFD_CLOEXEC : 0u));
}

int eventIoctl(unsigned long request, void* argument) {
    std::lock_guard lock(mutex);
    if (request == EVIOCGRAB) {
        return 0;
    }
    if (request == EVIOCGKEYCODE_V2 || request == EVIOCSKEYCODE_V2) {
        auto* entry = static_cast<input_keymap_entry*>(argument);
        std::uint32_t scancode = 0;
        if (entry->len != sizeof scancode) {
            errno = EINVAL;
            return -1;
        }
        std::memcpy(&scancode, entry->scancode, sizeof scancode);
        if (request == EVIOCSKEYCODE_V2) {
            keymap[scancode] = entry->keycode;
            return 0;
        }
        const auto found = keymap.find(scancode);
        if (found == keymap.end()) {
            errno = EINVAL;
            return -1;
        }
        entry->keycode = found->second;
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

bool isDevFolder(DIR* dir) {
    struct stat folder {};
    struct stat dev {};
    return ::fstat(::dirfd(dir), &folder) == 0 && ::stat("/dev", &dev) == 0 &&
           folder.st_dev == dev.st_dev && folder.st_ino == dev.st_ino;
}

}  // namespace

extern "C" {

// --- udev ---

int udev_enumerate_add_match_subsystem(udev_enumerate* enumeration, const char* subsystem) {
    static const auto real =
        next<int (*)(udev_enumerate*, const char*)>("udev_enumerate_add_match_subsystem");
    if (socketPath() != nullptr && subsystem != nullptr) {
        const char* name = std::strcmp(subsystem, "hidraw") == 0  ? kHidraw.syspath
                           : std::strcmp(subsystem, "input") == 0 ? kEvent.syspath
                                                                  : nullptr;
        if (name != nullptr) {
            std::lock_guard lock(mutex);
            enumerations[enumeration] = {name, nullptr};
        }
    }
    return real(enumeration, subsystem);
}

udev_list_entry* udev_enumerate_get_list_entry(udev_enumerate* enumeration) {
    static const auto real =
        next<udev_list_entry* (*)(udev_enumerate*)>("udev_enumerate_get_list_entry");
    udev_list_entry* first = real(enumeration);
    std::lock_guard lock(mutex);
    const auto found = enumerations.find(enumeration);
    if (found == enumerations.end()) {
        return first;
    }
    found->second.next = first;
    return reinterpret_cast<udev_list_entry*>(&found->second);
}

udev_enumerate* udev_enumerate_unref(udev_enumerate* enumeration) {
    static const auto real = next<udev_enumerate* (*)(udev_enumerate*)>("udev_enumerate_unref");
    {
        std::lock_guard lock(mutex);
        enumerations.erase(enumeration);
    }
    return real(enumeration);
}

udev_list_entry* udev_list_entry_get_next(udev_list_entry* entry) {
    static const auto real =
        next<udev_list_entry* (*)(udev_list_entry*)>("udev_list_entry_get_next");
    {
        std::lock_guard lock(mutex);
        if (const Entry* fakeOne = fakeEntry(entry)) {
            return fakeOne->next;
        }
    }
    return real(entry);
}

const char* udev_list_entry_get_name(udev_list_entry* entry) {
    static const auto real = next<const char* (*)(udev_list_entry*)>("udev_list_entry_get_name");
    {
        std::lock_guard lock(mutex);
        if (const Entry* fakeOne = fakeEntry(entry)) {
            return fakeOne->name;
        }
    }
    return real(entry);
}

udev_device* udev_device_new_from_syspath(udev* context, const char* syspath) {
    static const auto real =
        next<udev_device* (*)(udev*, const char*)>("udev_device_new_from_syspath");
    if (socketPath() != nullptr && syspath != nullptr) {
        for (const Device* device : kDevices) {
            if (std::strcmp(syspath, device->syspath) == 0) {
                return reinterpret_cast<udev_device*>(const_cast<Device*>(device));
            }
        }
    }
    return real(context, syspath);
}

// The stand-in's devices live as long as the program: references change nothing.
udev_device* udev_device_ref(udev_device* device) {
    static const auto real = next<udev_device* (*)(udev_device*)>("udev_device_ref");
    return fake(device) != nullptr ? device : real(device);
}

udev_device* udev_device_unref(udev_device* device) {
    static const auto real = next<udev_device* (*)(udev_device*)>("udev_device_unref");
    return fake(device) != nullptr ? nullptr : real(device);
}

udev_device* udev_device_get_parent_with_subsystem_devtype(udev_device* device,
                                                           const char* subsystem,
                                                           const char* devtype) {
    static const auto real = next<udev_device* (*)(udev_device*, const char*, const char*)>(
        "udev_device_get_parent_with_subsystem_devtype");
    const Device* own = fake(device);
    if (own == nullptr) {
        return real(device, subsystem, devtype);
    }
    for (const Device* parent = own->parent; parent != nullptr; parent = parent->parent) {
        if (subsystem != nullptr && std::strcmp(parent->subsystem, subsystem) == 0 &&
            devtype == nullptr) {
            return reinterpret_cast<udev_device*>(const_cast<Device*>(parent));
        }
    }
    return nullptr;
}

udev_device* udev_device_get_parent(udev_device* device) {
    static const auto real = next<udev_device* (*)(udev_device*)>("udev_device_get_parent");
    const Device* own = fake(device);
    return own == nullptr ? real(device)
                          : reinterpret_cast<udev_device*>(const_cast<Device*>(own->parent));
}

#define FARVOX_ROAD_DEVICE_TEXT(function, field)                                 \
    const char* function(udev_device* device) {                                  \
        static const auto real = next<const char* (*)(udev_device*)>(#function); \
        const Device* own = fake(device);                                        \
        return own == nullptr ? real(device) : own->field;                       \
    }
FARVOX_ROAD_DEVICE_TEXT(udev_device_get_syspath, syspath)
FARVOX_ROAD_DEVICE_TEXT(udev_device_get_sysname, sysname)
FARVOX_ROAD_DEVICE_TEXT(udev_device_get_subsystem, subsystem)
FARVOX_ROAD_DEVICE_TEXT(udev_device_get_devnode, devnode)
#undef FARVOX_ROAD_DEVICE_TEXT

// Present from the start: no hot-plug action.
const char* udev_device_get_action(udev_device* device) {
    static const auto real = next<const char* (*)(udev_device*)>("udev_device_get_action");
    return fake(device) == nullptr ? real(device) : nullptr;
}

const char* udev_device_get_property_value(udev_device* device, const char* key) {
    static const auto real =
        next<const char* (*)(udev_device*, const char*)>("udev_device_get_property_value");
    const Device* own = fake(device);
    if (own == nullptr) {
        return real(device, key);
    }
    const auto found = own->properties.find(key != nullptr ? key : "");
    return found == own->properties.end() ? nullptr : found->second.c_str();
}

const char* udev_device_get_sysattr_value(udev_device* device, const char* name) {
    static const auto real =
        next<const char* (*)(udev_device*, const char*)>("udev_device_get_sysattr_value");
    const Device* own = fake(device);
    if (own == nullptr) {
        return real(device, name);
    }
    const auto found = own->attributes.find(name != nullptr ? name : "");
    return found == own->attributes.end() ? nullptr : found->second.c_str();
}

// --- the device nodes ---

namespace {

// `open` and `open64` alike: the remote's nodes here, every other path to the real call, with
// the mode only where the flags carry one.
int openOrPassOn(const char* name, const char* path, int flags, va_list arguments) {
    bool handled = false;
    const int fd = openNode(path, flags, handled);
    if (handled) {
        return fd;
    }
    const auto real = next<int (*)(const char*, int, ...)>(name);
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        mode = va_arg(arguments, mode_t);
    }
    return real(path, flags, mode);
}

}  // namespace

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openOrPassOn("open", path, flags, arguments);
    va_end(arguments);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openOrPassOn("open64", path, flags, arguments);
    va_end(arguments);
    return fd;
}

int ioctl(int fd, unsigned long request, ...) {
    static const auto real = next<int (*)(int, unsigned long, ...)>("ioctl");
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (socketPath() != nullptr && _IOC_TYPE(request) == 'E' && isEventNode(fd)) {
        return eventIoctl(request, argument);
    }
    return real(fd, request, argument);
}

// --- what the permission reading looks at ---

// Readable while the test's socket is there.
int access(const char* path, int mode) {
    static const auto real = next<int (*)(const char*, int)>("access");
    if (socketPath() != nullptr &&
        (std::strcmp(path, kHidraw.devnode) == 0 || std::strcmp(path, kEvent.devnode) == 0)) {
        return real(socketPath(), F_OK);
    }
    return real(path, mode);
}

char* realpath(const char* path, char* resolved) {
    static const auto real = next<char* (*)(const char*, char*)>("realpath");
    if (socketPath() != nullptr && std::strcmp(path, kHidrawClassLink) == 0) {
        if (resolved == nullptr) {
            return ::strdup(kHid.syspath);
        }
        std::strncpy(resolved, kHid.syspath, PATH_MAX - 1);
        resolved[PATH_MAX - 1] = '\0';
        return resolved;
    }
    return real(path, resolved);
}

// /dev lists the hidraw node last.
dirent* readdir(DIR* dir) {
    static const auto real = next<dirent* (*)(DIR*)>("readdir");
    const int saved = errno;
    errno = 0;
    dirent* entry = real(dir);
    if (entry != nullptr || errno != 0 || socketPath() == nullptr || !isDevFolder(dir)) {
        if (errno == 0) {
            errno = saved;
        }
        return entry;
    }
    errno = saved;
    std::lock_guard lock(mutex);
    if (!listed.insert(dir).second) {
        return nullptr;
    }
    static thread_local dirent node{};
    node.d_ino = 200;
    node.d_type = DT_CHR;
    node.d_reclen = sizeof node;
    std::strncpy(node.d_name, kHidraw.sysname, sizeof node.d_name - 1);
    return &node;
}

int closedir(DIR* dir) {
    static const auto real = next<int (*)(DIR*)>("closedir");
    {
        std::lock_guard lock(mutex);
        listed.erase(dir);
    }
    return real(dir);
}

}  // extern "C"

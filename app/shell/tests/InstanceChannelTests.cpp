#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/shell/InstanceChannel.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox::shell;

namespace {

// Points the instance socket into `folder` for the life of the object.
struct RuntimeFolder {
    std::optional<std::string> previous;
    explicit RuntimeFolder(const QString& folder) {
        if (const char* value = std::getenv("XDG_RUNTIME_DIR")) {
            previous = value;
        }
        ::setenv("XDG_RUNTIME_DIR", folder.toLocal8Bit().constData(), 1);
    }
    ~RuntimeFolder() {
        if (previous) {
            ::setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
};

}  // namespace

// In a folder every user can write to, a process of another user that listens at the instance
// socket and claims to be a running instance must not make a start give up.
TEST(InstanceChannel, IgnoresAnInstanceOfAnotherUser) {
    farvox::testsupport::testApplication();
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs to run as root to listen as another user";
    }
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    ASSERT_EQ(::chmod(shared.path().toLocal8Bit().constData(), 01777), 0);
    RuntimeFolder runtime(shared.path());
    const std::string path = InstanceChannel::socketPath().toStdString();

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (listener < 0 ||
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(path.c_str(), 0777) != 0 || ::listen(listener, 4) != 0) {
            ::_exit(3);
        }
        (void)!::write(ready[1], "r", 1);
        for (int i = 0; i < 2; ++i) {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0) {
                break;
            }
            char buffer[64];
            (void)!::read(connection, buffer, sizeof buffer);
            (void)!::write(connection, "1\n", 2);
            ::close(connection);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    EXPECT_EQ(InstanceChannel::ask(InstanceChannel::Request::activateLaunched, 1000), std::nullopt);
    EXPECT_EQ(InstanceChannel::ask(InstanceChannel::Request::activate, 1000), std::nullopt);

    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

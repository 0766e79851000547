#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/InstanceChannel.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/testsupport/EnvironmentOverride.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox::shell;

namespace {

using farvox::testsupport::EnvironmentOverride;

// Points the instance socket into `folder` for the life of the object.
EnvironmentOverride runtimeFolder(const QString& folder) {
    return EnvironmentOverride("XDG_RUNTIME_DIR", folder.toStdString());
}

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
    const auto runtime = runtimeFolder(shared.path());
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

namespace {

// ask() on another thread, while this one turns the loop that serves the listener.
std::optional<bool> askServed(InstanceChannel::Request request) {
    auto answer =
        std::async(std::launch::async, [request] { return InstanceChannel::ask(request, 10000); });
    EXPECT_TRUE(farvox::testsupport::waitUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return answer.get();
}

// A client of the raw socket, for what ask() never sends.
int connectRaw(const std::string& path) {
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return client;
}

}  // namespace

// One request per connection, any number of connections in a row: each answered, an activation
// reported after its answer, "activate-launched" only once launching has finished. Only the user
// may connect to the socket, and it goes with the channel.
TEST(InstanceChannel, AnswersRequestsInARowAndActivatesAfterAnswering) {
    farvox::testsupport::testApplication();
    QTemporaryDir folder;
    const auto runtime = runtimeFolder(folder.path());
    const std::string path = InstanceChannel::socketPath().toStdString();
    int activations = 0;
    farvox::core::ManualScheduler scheduler;
    farvox::core::MemoryLogger logger;
    {
        InstanceChannel channel(scheduler, logger);
        ASSERT_TRUE(channel.listen([&] { ++activations; }));
        struct stat socket {};
        ASSERT_EQ(::lstat(path.c_str(), &socket), 0);
        EXPECT_TRUE(S_ISSOCK(socket.st_mode));
        EXPECT_EQ(socket.st_mode & 07777, 0600u);

        using Request = InstanceChannel::Request;
        struct Step {
            Request request;
            bool finishedLaunching;
            bool answer;
            int activations;
        };
        for (const auto& step : std::vector<Step>{{Request::activateLaunched, false, false, 0},
                                                  {Request::activate, false, true, 1},
                                                  {Request::activate, false, true, 2},
                                                  {Request::activateLaunched, true, true, 3}}) {
            if (step.finishedLaunching) {
                channel.setFinishedLaunching();
            }
            EXPECT_EQ(askServed(step.request), step.answer);
            EXPECT_TRUE(
                farvox::testsupport::waitUntil([&] { return activations >= step.activations; }));
            EXPECT_EQ(activations, step.activations);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A client that sends more than a line's 64 bytes without ending it is dropped unanswered; the
// next one is served.
TEST(InstanceChannel, DropsAClientWhoseLineRunsPastItsLimit) {
    farvox::testsupport::testApplication();
    QTemporaryDir folder;
    const auto runtime = runtimeFolder(folder.path());
    farvox::core::ManualScheduler scheduler;
    farvox::core::MemoryLogger logger;
    InstanceChannel channel(scheduler, logger);
    ASSERT_TRUE(channel.listen([] {}));

    const int client = connectRaw(InstanceChannel::socketPath().toStdString());
    const std::string line(65, 'a');
    ASSERT_EQ(::send(client, line.data(), line.size(), MSG_NOSIGNAL), 65);
    std::string received;
    bool ended = false;
    EXPECT_TRUE(farvox::testsupport::waitUntil([&] {
        char buffer[16];
        const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
        if (count > 0) {
            received.append(buffer, static_cast<std::size_t>(count));
        }
        ended = count == 0;
        return ended;
    }));
    EXPECT_EQ(received, "");
    ::close(client);

    EXPECT_EQ(askServed(InstanceChannel::Request::activate), true);
}

// A socket file nobody answers on, left by an instance that ended abruptly, is replaced; while an
// instance listens, a second channel leaves its socket alone.
TEST(InstanceChannel, ReplacesAStaleSocketButNotALiveOne) {
    farvox::testsupport::testApplication();
    QTemporaryDir folder;
    const auto runtime = runtimeFolder(folder.path());
    const std::string path = InstanceChannel::socketPath().toStdString();
    {
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
    }
    ASSERT_TRUE(std::filesystem::exists(path));

    farvox::core::ManualScheduler scheduler;
    farvox::core::MemoryLogger logger;
    InstanceChannel channel(scheduler, logger);
    ASSERT_TRUE(channel.listen([] {}));
    EXPECT_EQ(askServed(InstanceChannel::Request::activate), true);

    InstanceChannel second(scheduler, logger);
    EXPECT_FALSE(second.listen([] {}));
    EXPECT_EQ(askServed(InstanceChannel::Request::activate), true);
}

namespace {

// Whether the channel has closed the client's connection without answering; false while it is
// open. A client that got an answer fails the test.
bool closedUnanswered(int client) {
    char buffer[16];
    const ssize_t count = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
    EXPECT_LE(count, 0) << "answered";
    return count == 0;
}

}  // namespace

// A client that never ends its line is closed after kLineTimeout, and connections beyond
// kConnectionLimit at once; once the idle ones are gone, requests are served again.
TEST(InstanceChannel, ClosesClientsThatDoNotEndTheirLineAndHoldsFewAtOnce) {
    farvox::testsupport::testApplication();
    QTemporaryDir folder;
    const auto runtime = runtimeFolder(folder.path());
    farvox::core::ManualScheduler scheduler;
    farvox::core::MemoryLogger logger;
    InstanceChannel channel(scheduler, logger);
    ASSERT_TRUE(channel.listen([] {}));
    const std::string path = InstanceChannel::socketPath().toStdString();

    std::vector<int> clients;
    for (std::size_t i = 0; i < InstanceChannel::kConnectionLimit + 4; ++i) {
        clients.push_back(connectRaw(path));
        ASSERT_EQ(::send(clients.back(), "activat", 7, MSG_NOSIGNAL), 7);
    }
    const auto first = clients.begin();
    const auto held = first + InstanceChannel::kConnectionLimit;
    EXPECT_TRUE(farvox::testsupport::waitUntil(
        [&] { return std::all_of(held, clients.end(), closedUnanswered); }));

    scheduler.advance(InstanceChannel::kLineTimeout - std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(std::none_of(first, held, closedUnanswered));
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(
        farvox::testsupport::waitUntil([&] { return std::all_of(first, held, closedUnanswered); }));
    for (const int client : clients) {
        ::close(client);
    }
    EXPECT_EQ(askServed(InstanceChannel::Request::activate), true);
}

namespace {

bool loggedListenFailure(const farvox::core::MemoryLogger& logger) {
    const auto messages = logger.messages();
    return std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
        return message.rfind("INSTANCE CHANNEL listen_failed ", 0) == 0;
    });
}

}  // namespace

// A channel that cannot listen leaves the program running without it, and the log says why.
TEST(InstanceChannel, AChannelThatCannotListenIsLogged) {
    farvox::testsupport::testApplication();
    struct Case {
        const char* name;
        std::function<std::string(const std::string& folder)> prepare;  // gives the runtime folder
    };
    const Case cases[] = {
        {"a folder in the socket's place",
         [](const std::string& folder) {
             std::filesystem::create_directory(folder + "/Farvox-" + std::to_string(::getuid()) +
                                               ".instance");
             return folder;
         }},
        {"a runtime folder too long for a socket address",
         [](const std::string& folder) {
             const std::string deep = folder + "/" + std::string(120, 'r');
             std::filesystem::create_directory(deep);
             return deep;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const auto runtime =
            runtimeFolder(QString::fromStdString(c.prepare(folder.path().toStdString())));
        farvox::core::ManualScheduler scheduler;
        farvox::core::MemoryLogger logger;
        InstanceChannel channel(scheduler, logger);
        EXPECT_FALSE(channel.listen([] {}));
        EXPECT_TRUE(loggedListenFailure(logger));
    }
}

// Without a runtime folder the socket lies in a 0700 folder of the user's own in the temporary
// folder; anything else in its place (a file, a link, another user's folder) is logged and refused.
TEST(InstanceChannel, WithoutARuntimeFolderTheSocketLiesInAFolderOfTheUsersOwn) {
    farvox::testsupport::testApplication();
    QTemporaryDir temporary;
    const std::string tmp = temporary.path().toStdString();
    const EnvironmentOverride tmpdir("TMPDIR", tmp);
    const EnvironmentOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
    const std::string own = tmp + "/Farvox-" + std::to_string(::getuid());
    EXPECT_EQ(InstanceChannel::socketPath().toStdString(), own + "/instance");

    // Whatever another user left under the bare name is nothing to the channel.
    farvox::testsupport::writeFile(own + ".instance", "x");
    farvox::core::ManualScheduler scheduler;
    {
        farvox::core::MemoryLogger logger;
        InstanceChannel channel(scheduler, logger);
        ASSERT_TRUE(channel.listen([] {}));
        struct stat folder {};
        ASSERT_EQ(::lstat(own.c_str(), &folder), 0);
        EXPECT_TRUE(S_ISDIR(folder.st_mode));
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        EXPECT_EQ(folder.st_uid, ::getuid());
        EXPECT_EQ(askServed(InstanceChannel::Request::activate), true);
        EXPECT_FALSE(loggedListenFailure(logger));
    }

    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    std::vector<Case> cases = {
        {"a file", [&] { farvox::testsupport::writeFile(own, "x"); }},
        {"a link to a folder others may write",
         [&] {
             std::filesystem::create_directory(tmp + "/open");
             ::chmod((tmp + "/open").c_str(), 0777);
             std::filesystem::create_directory_symlink(tmp + "/open", own);
         }},
    };
    if (::getuid() == 0) {
        cases.push_back({"a folder of another user", [&] {
                             std::filesystem::create_directory(own);
                             ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
                         }});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(own);
        std::filesystem::remove_all(tmp + "/open");
        c.prepare();
        farvox::core::MemoryLogger logger;
        InstanceChannel channel(scheduler, logger);
        EXPECT_FALSE(channel.listen([] {}));
        EXPECT_TRUE(loggedListenFailure(logger));
    }
}

// A name in the temporary folder that another user made first is left unharmed: a link to a folder
// of the user's (followed where the kernel's protected links are off), another user's folder, or
// one of the user's that others may enter. Nothing in it changes; the log and the user are told.
TEST(InstanceChannel, AFolderPlantedInTheTemporaryFolderIsRefusedWithoutHarm) {
    farvox::testsupport::testApplication();
    const bool root = ::getuid() == 0;
    struct Case {
        const char* name;
        bool needsRoot;
        // Makes the name `own` and gives the folder whose content must stay as it is.
        std::function<std::string(const std::string& tmp, const std::string& own)> prepare;
    };
    const Case cases[] = {
        {"a link (another user's, as root) to a folder of the user's", false,
         [root](const std::string& tmp, const std::string& own) {
             const std::string victim = tmp + "/documents";
             std::filesystem::create_directory(victim);
             ::chmod(victim.c_str(), 0755);
             std::filesystem::create_directory_symlink(victim, own);
             if (root) {
                 EXPECT_EQ(::lchown(own.c_str(), 65534, 65534), 0);
             }
             return victim;
         }},
        {"a folder of another user", true,
         [](const std::string&, const std::string& own) {
             std::filesystem::create_directory(own);
             ::chmod(own.c_str(), 0755);
             EXPECT_EQ(::chown(own.c_str(), 65534, 65534), 0);
             return own;
         }},
        {"a folder of the user's that others may enter", false,
         [](const std::string&, const std::string& own) {
             std::filesystem::create_directory(own);
             ::chmod(own.c_str(), 0755);
             return own;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            continue;
        }
        QTemporaryDir temporary;
        const std::string tmp = temporary.path().toStdString();
        const EnvironmentOverride tmpdir("TMPDIR", tmp);
        const EnvironmentOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
        const std::string own = tmp + "/Farvox-" + std::to_string(::getuid());
        const std::string kept = c.prepare(tmp, own);
        farvox::testsupport::writeFile(kept + "/instance", "the user's own file");
        struct stat before {};
        ASSERT_EQ(::stat(kept.c_str(), &before), 0);

        EXPECT_EQ(InstanceChannel::ask(InstanceChannel::Request::activate, 500), std::nullopt);
        farvox::core::ManualScheduler scheduler;
        farvox::core::MemoryLogger logger;
        {
            InstanceChannel channel(scheduler, logger);
            EXPECT_FALSE(channel.listen([] {}));
            EXPECT_TRUE(loggedListenFailure(logger));
            EXPECT_NE(channel.refusal().find(own), std::string::npos) << channel.refusal();
        }
        struct stat after {};
        ASSERT_EQ(::stat(kept.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(farvox::testsupport::readFile(kept + "/instance"), "the user's own file");
        EXPECT_EQ(farvox::testsupport::namesIn(kept), std::vector<std::string>{"instance"});
    }
}

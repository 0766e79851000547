#include "app/shell/ProgramEntry.h"

#include <malloc.h>

#include <QApplication>
#include <iostream>

#include "app/foundation/AppLogger.h"
#include "app/foundation/ApplicationInstanceLock.h"
#include "app/shell/CommandLine.h"
#include "app/shell/InstanceChannel.h"
#include "app/shell/ObjectGraph.h"
#include "app/shell/OnboardingScreenshotRenderer.h"
#include "app/shell/ProgramSupport.h"
#include "app/shell/SettingsScreenshotRenderer.h"
#include "app/ui/AccessibleScrollAreas.h"
#include "app/ui/FocusRing.h"
#include "app/ui/ReturnPressesButtons.h"
#include "farvox/BuildInfo.h"
#include "platform/qt/MainQueueScheduler.h"

namespace farvox::shell {

namespace {

std::optional<std::string> lookup(const Environment& environment, const char* name) {
    const auto found = environment.find(name);
    if (found == environment.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The text a failure line shows for an error.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SettingsScreenshotRenderer::RenderingError& e) {
        return e.textualForm();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown";
    }
}

// Without any display the windows are drawn offscreen, so the program still runs (the object
// graph logs that the display is off).
void drawOffscreenWithoutDisplay(const Environment& environment) {
    if (!lookup(environment, "QT_QPA_PLATFORM") && !lookup(environment, "DISPLAY") &&
        !lookup(environment, "WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

int renderSettingsScreenshots(int& argc, char** argv, const Environment& environment) {
    drawOffscreenWithoutDisplay(environment);
    QApplication application(argc, argv);
    try {
        // An empty value names the current folder, as an empty file path does.
        const auto folder = *lookup(environment, "FARVOX_SETTINGS_SCREENSHOT_DIR");
        SettingsScreenshotRenderer::render(
            folder.empty() ? std::filesystem::current_path() : std::filesystem::path(folder),
            lookup(environment, "FARVOX_SETTINGS_SCREENSHOT_SIZE"),
            lookup(environment, "FARVOX_SETTINGS_SCREENSHOT_APPEARANCE"),
            lookup(environment, "FARVOX_SETTINGS_SCREENSHOT_LANGUAGE"), environment);
    } catch (...) {
        std::cerr << "Settings screenshot rendering failed: " << describe(std::current_exception())
                  << "\n";
        return 1;
    }
    return 0;
}

// The onboarding's steps are drawn on the offscreen platform unless the caller names another.
int renderOnboardingScreenshots(int& argc, char** argv, const Environment& environment) {
    if (!lookup(environment, "QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    try {
        const auto folder = *lookup(environment, "FARVOX_ONBOARDING_SCREENSHOT_DIR");
        OnboardingScreenshotRenderer::render(
            folder.empty() ? std::filesystem::current_path() : std::filesystem::path(folder),
            lookup(environment, "FARVOX_ONBOARDING_SCREENSHOT_APPEARANCE"), environment);
    } catch (const std::exception& error) {
        // The failure's own description: the rendering errors' texts, or the file system's.
        std::cerr << "Onboarding screenshot rendering failed: " << error.what() << "\n";
        return 1;
    } catch (...) {
        std::cerr << "Onboarding screenshot rendering failed: unknown\n";
        return 1;
    }
    return 0;
}

}  // namespace

int runApplication(int argc, char** argv) {
    // --help, --version and usage errors answer before any display, folder or lock is touched.
    if (const auto answer = answerCommandLine(std::vector<std::string>(argv, argv + argc),
                                              build_info::kVersionString)) {
        std::cout << answer->standardOutput << std::flush;
        std::cerr << answer->standardError << std::flush;
        return answer->exitStatus;
    }
    const auto environment = processEnvironment();

    // 1, 2: the screenshot modes take no lock and never run the main loop.
    if (lookup(environment, "FARVOX_SETTINGS_SCREENSHOT_DIR")) {
        return renderSettingsScreenshots(argc, argv, environment);
    }
    if (lookup(environment, "FARVOX_ONBOARDING_SCREENSHOT_DIR")) {
        return renderOnboardingScreenshots(argc, argv, environment);
    }

    // 4: the single-instance lock.
    std::unique_ptr<foundation::ApplicationInstanceLock> lock;
    if (const auto path = foundation::ApplicationInstanceLock::lockFilePath()) {
        auto result = foundation::ApplicationInstanceLock::acquire(*path);
        using Kind = foundation::ApplicationInstanceLock::AcquireResult::Kind;
        switch (result.kind) {
            case Kind::acquired:
                lock = std::move(result.lock);
                break;
            case Kind::lockFailed:
                std::cerr << "Single-instance lock unavailable: " << result.reason << "\n";
                break;
            case Kind::heldByAnotherInstance: {
                const auto cameForward = InstanceChannel::ask(InstanceChannel::Request::activate);
                if (cameForward == true) {
                    return 0;
                }
                if (cameForward == false) {
                    std::cerr << "Farvox is already running but would not come forward.\n";
                    foundation::AppLogger::shared().log("INSTANCE CHANNEL declined");
                    return 1;
                }
                // The instance runs without its channel (its log says why) or hangs.
                std::cerr << "Farvox is already running but did not answer on "
                          << InstanceChannel::socketPath().toStdString()
                          << "; nothing was brought forward.\n";
                foundation::AppLogger::shared().log("INSTANCE CHANNEL no_answer");
                return 1;
            }
        }
    } else {
        std::cerr << "Single-instance lock unavailable: application_support_missing\n";
    }

    // 5: defer to an instance that has finished launching.
    if (InstanceChannel::ask(InstanceChannel::Request::activateLaunched, 500) == true) {
        return 0;
    }

    // 6-8: the application.
    // Some thirty threads wait on their queues and sockets; glibc would give each one that
    // allocates a heap of its own, which holds pages for as long as the program rests. Two heaps
    // serve their few allocations as well.
    ::mallopt(M_ARENA_MAX, 2);
    drawOffscreenWithoutDisplay(environment);
    QApplication application(argc, argv);
    setUpApplicationIdentity();
    ui::installAccessibleScrollAreas();
    ui::installFocusRings();
    QApplication::setQuitOnLastWindowClosed(false);

    std::unique_ptr<ObjectGraph> graph;
    bool launched = false;
    bool activateWhenLaunched = false;
    // The channel's time-outs run on a main queue of its own: it listens before the graph is
    // built.
    qtplatform::MainQueueScheduler channelQueue;
    InstanceChannel channel(channelQueue, foundation::AppLogger::shared());
    if (!channel.listen([&] {
            if (launched) {
                graph->delegate->handleReopen();
            } else {
                activateWhenLaunched = true;
            }
        }) &&
        !channel.refusal().empty()) {
        std::cerr << channel.refusal() << "\n";
    }

    graph = ObjectGraph::makeApplication();
    // Told on standard error above, and in a window where the session shows one.
    showInstanceRefusal(channel, *graph->localization,
                        QGuiApplication::platformName() != QLatin1String("offscreen"));
    ui::ReturnPressesButtons returnPressesButtons({std::ref(*graph->keyPoster)}, *graph->clock);
    application.installEventFilter(&returnPressesButtons);
    graph->platform->setActivationPolicy(graph->settings->showDockIcon());
    QObject::connect(&application, &QCoreApplication::aboutToQuit,
                     [&graph] { graph->delegate->tearDown(); });
    QObject::connect(&application, &QGuiApplication::applicationStateChanged,
                     [&graph, &launched](Qt::ApplicationState state) {
                         if (!launched) {
                             return;
                         }
                         if (state == Qt::ApplicationActive) {
                             graph->delegate->applicationDidBecomeActive();
                         } else if (state == Qt::ApplicationHidden) {
                             graph->delegate->applicationDidHide();
                         }
                     });
    // Launching finishes on the first turn of the main loop.
    graph->mainQueue->post([&] {
        graph->delegate->finishLaunching();
        launched = true;
        channel.setFinishedLaunching();
        if (activateWhenLaunched) {
            graph->delegate->handleReopen();
        }
    });
    QApplication::exec();
    return 0;
}

}  // namespace farvox::shell

// The button action editor redraws on every change of the window's state or the settings: each
// redraw asks the catalog whether the thirteen launch actions' applications are installed (through
// the alias table, one to three desktop IDs each) and lays out the editor again. The catalog is
// GIO's over a data folder of 400 desktop entries, whose index GIO keeps: a redraw must never
// scan the folder.
//
//   build/release/bench/app_settings_editor_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "app/settings/ButtonActionEditorView.h"
#include "app/settings/tests/ActionEditorTestSupport.h"
#include "platform/linux/GioApplicationCatalog.h"

namespace farvox::settings {
namespace {

using foundation::ButtonAction;
using foundation::ButtonTrigger;
using foundation::RemoteButton;

// 400 desktop entries, three of which stand for launch actions, made the only data folder before
// GIO first reads it.
struct InstalledApplications {
    QTemporaryDir folder;
    InstalledApplications() {
        const std::filesystem::path applications =
            std::filesystem::path(folder.path().toStdString()) / "applications";
        std::filesystem::create_directories(applications);
        const auto write = [&](const std::string& id) {
            std::ofstream(applications / (id + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=true\n";
        };
        for (int index = 0; index < 397; ++index) {
            write("org.example.Application" + std::to_string(index));
        }
        for (const auto* id : {"google-chrome", "zed", "slack"}) {
            write(id);
        }
        ::setenv("XDG_DATA_DIRS", folder.path().toLocal8Bit().constData(), 1);
        ::setenv("XDG_DATA_HOME", (folder.path() + "/home").toLocal8Bit().constData(), 1);
    }
};

struct Editor : testing::ActionEditorFixture {
    InstalledApplications installed;
    std::unique_ptr<desktop::ApplicationCatalog> gio =
        linux_desktop::makeGioApplicationCatalog(windows, "com.quobel.Farvox", ":65535");
    ActionEditorServices gioServices{*gio,      launcher, {}, services.makeCaptureMonitor,
                                     scheduler, log,      {}, {}};
    std::unique_ptr<SettingsController> controller;
    const ShortcutEditingTarget pair{RemoteButton::ok, ButtonTrigger::singleClick};

    Editor() {
        settings.setButtonAction(ButtonAction::customShortcut, pair.button, pair.trigger);
        settings.setButtonShortcut(foundation::CustomKeyboardShortcut{49, 0x100000, "Space"},
                                   pair.button, pair.trigger);
        auto deps = dependencies();
        deps.actionEditor = &gioServices;
        controller = std::make_unique<SettingsController>(deps, SettingsController::Initial{});
        controller->setPresetApplicationActionsExpanded(true);
    }
};

Editor& editor() {
    static Editor* shared = new Editor();
    return *shared;
}

// What one redraw computes: the installed launches and the options, notes and blocks.
void BM_EditorContentWithLookups(benchmark::State& state) {
    auto& fixture = editor();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.controller->buttonActionEditorContent(fixture.pair));
    }
    state.counters["installed"] =
        static_cast<double>(fixture.controller->installedApplicationActions().size());
}
BENCHMARK(BM_EditorContentWithLookups)->Unit(benchmark::kMicrosecond);

// One whole redraw of the shown editor: the content, and the widgets built and laid out again
// (the shortcut picker lives on).
void BM_EditorRebuild(benchmark::State& state) {
    auto& fixture = editor();
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen, true);
    auto* column = new QVBoxLayout(&window);
    auto* view = new ButtonActionEditorView(*fixture.controller, fixture.pair, &window);
    column->addWidget(view);
    window.resize(760, 1400);
    window.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        view->refresh();
        window.layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_EditorRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace farvox::settings

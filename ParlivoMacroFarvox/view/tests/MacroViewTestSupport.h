#pragma once

// The macro page over the fake engine of the model's tests, shown off screen in virtual time:
// settle() runs what the engine and the page posted, including the page's redraw.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>

#include "ParlivoMacroFarvox/tests/PageTestSupport.h"
#include "ParlivoMacroFarvox/view/FarvoxMacroView.h"
#include "app/ui/GlassLook.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::macrofarvox::view::testing {

using macrofarvox::testing::pageMacro;
using macrofarvox::testing::pageStep;

// An open panel that answers what the test put in `answer`, and notes what it was asked.
class ScriptedFileDialogs final : public ui::FileDialogs {
  public:
    std::optional<std::filesystem::path> chooseSaveFile(const ui::FileDialogRequest&) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> chooseOpenFile(
        const ui::FileDialogRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    std::optional<std::filesystem::path> answer;
    std::vector<ui::FileDialogRequest> requests;
};

struct ShownPage {
    macrofarvox::testing::Page page;
    ScriptedFileDialogs dialogs;
    bool trusted = false;
    std::function<std::unique_ptr<ui::KeyboardGrab>()> makeGrab = [] { return nullptr; };
    std::unique_ptr<FarvoxMacroView> view;

    ShownPage() { testsupport::testApplication(); }

    // Makes the model and the page, shows it (which makes the page appear) and settles.
    FarvoxMacroView& show(const std::string& locale = "en") {
        page.make();
        page.model->setLocaleIdentifier(locale);
        view = std::make_unique<FarvoxMacroView>(
            *page.model, FarvoxMacroView::Environment{
                             .mainQueue = page.scheduler,
                             .capture = {.makeGrab = [this] { return makeGrab(); },
                                         .accessibilityTrusted = [this] { return trusted; },
                                         .mainQueue = page.scheduler},
                             .fileDialogs = &dialogs,
                             .applicationFolder = "/usr/share/applications",
                         });
        view->setPalette(ui::lightScreenshotPalette());
        view->setAutoFillBackground(true);
        view->setAttribute(Qt::WA_DontShowOnScreen, true);
        view->resize(1180, 900);
        view->show();
        settle();
        return *view;
    }

    void settle() {
        for (int round = 0; round < 3; ++round) {
            page.settle();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        return view->findChild<T*>(name);
    }
    const MacroPageState& state() const { return page.model->state(); }
    const macro::MacroDefinition& draft() const { return *state().draft; }
};

// Where the page's pictures are kept for people to look at: build/<preset>/screenshots/
// macro-page/<name>.png.
inline QString pagePicturePath(const QString& name) {
    const QString folder = QStringLiteral(FARVOX_BINARY_DIR "/screenshots/macro-page");
    QDir().mkpath(folder);
    return folder + "/" + name + ".png";
}

}  // namespace farvox::macrofarvox::view::testing

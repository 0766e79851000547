// The mapping page's picture of the remote drawn again at the window's width (the page 867 wide
// in a 1020-wide window) with two buttons held: the photo, the thirteen connectors in their one
// pass and the thirteen boxes with their press cells, as each repaint draws them; /1 over the
// program's photo, /0 over the placeholder.
//
//   build/release/bench/app_settings_mapping_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "app/settings/RemoteMappingCanvas.h"
#include "app/ui/GlassLook.h"
#include "app/ui/RC003Photo.h"

namespace farvox::settings {
namespace {

using foundation::RemoteButton;

void BM_CanvasRepaintWithTwoButtonsHeld(benchmark::State& state) {
    RemoteMappingCanvas canvas(state.range(0) ? ui::RC003Photo::remotePhoto() : std::nullopt,
                               nullptr);
    canvas.setPalette(ui::lightScreenshotPalette());
    canvas.resize(867, 570);
    RemoteMappingCanvas::Texts texts;
    for (auto& name : texts.fullNames) {
        name = QStringLiteral("Volume Down Button");
    }
    texts.triggerTitles = {QStringLiteral("Single Press"), QStringLiteral("Double Press"),
                           QStringLiteral("Long Press")};
    texts.voiceTitle = QStringLiteral("Voice Button");
    texts.voiceFixed = QStringLiteral("Fixed");
    texts.voiceDetail = QStringLiteral("Hold to talk. It always starts voice input.");
    canvas.setTexts(texts);
    RemoteMappingCanvas::Summaries summaries;
    for (auto& button : summaries) {
        button = {QStringLiteral("Context Menu"), QStringLiteral("Not set"),
                  QStringLiteral("\u2303\u2325\u21e7\u2318Space")};
    }
    canvas.setSummaries(summaries);
    canvas.setActiveButtons({RemoteButton::up, RemoteButton::volumeUp});
    canvas.setSelectedButton(RemoteButton::ok);
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::white);
        canvas.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_CanvasRepaintWithTwoButtonsHeld)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace farvox::settings

// The share card's QR code: the image of the share link at 8 pixels per module, as the card
// makes it each time it is built; and the whole card built and drawn offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include "app/foundation/AppLinks.h"
#include "app/foundation/QRCodeImage.h"
#include "app/ui/Pasteboard.h"
#include "app/ui/ShareCard.h"

namespace farvox::ui {
namespace {

const std::string& shareLink() {
    static const std::string link =
        foundation::makeShareURL(foundation::AppLinks::englishWebsiteURL);
    return link;
}

void BM_ShareCardQRImage(benchmark::State& state) {
    for (auto _ : state) {
        auto image = foundation::makeQRCodeImage(shareLink(), ShareCard::kQRScale);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_ShareCardQRImage)->Unit(benchmark::kMicrosecond);

void BM_ShareCardBuiltAndDrawn(benchmark::State& state) {
    foundation::LocalizationStore localization{foundation::LanguageSetting{
        [] { return foundation::AppLanguage::english; }, [](foundation::AppLanguage) {}}};
    FakePasteboard pasteboard;
    for (auto _ : state) {
        ShareCard card(shareLink(), localization, pasteboard);
        card.resize(620, 180);
        QPixmap drawn = card.grab();
        benchmark::DoNotOptimize(drawn);
    }
}
BENCHMARK(BM_ShareCardBuiltAndDrawn)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace farvox::ui

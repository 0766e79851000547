// The web remote's join link as a QR picture at 10 pixels per module: made anew for a new link
// (one encoding and one scaling of a 300-byte link), and taken as it is for the same link on the
// side panel's next refresh.
#include <benchmark/benchmark.h>

#include <string>

#include "app/onboarding/view/QRCodePicture.h"

namespace {

using farvox::onboarding::view::QRCodePicture;

// A join link of `length` bytes whose last characters differ with `variant`.
std::string joinLink(std::size_t length, int variant) {
    std::string link = "https://remote.farvox.example/join?session=";
    const std::string tail = "&n=" + std::to_string(variant);
    while (link.size() + tail.size() < length) {
        link += static_cast<char>('a' + link.size() % 26);
    }
    return link + tail;
}

void BM_NewJoinLink(benchmark::State& state) {
    QRCodePicture picture(QRCodePicture::kJoinLinkScale);
    const std::string links[] = {joinLink(300, 0), joinLink(300, 1)};
    int next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(picture.image(links[next]));
        next = 1 - next;
    }
    state.SetLabel(std::to_string(links[0].size()) + " bytes");
}
BENCHMARK(BM_NewJoinLink)->Unit(benchmark::kMillisecond);

void BM_SameJoinLink(benchmark::State& state) {
    QRCodePicture picture(QRCodePicture::kJoinLinkScale);
    const auto link = joinLink(300, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(picture.image(link));
    }
}
BENCHMARK(BM_SameJoinLink);

}  // namespace
BENCHMARK_MAIN();

/*
 * Reads pictures on first request and answers later ones from a map keyed by path. Failed reads
 * are stored as well, so a missing picture is not tried again.
 */
#include <QImageReader>

#include "app/onboarding/view/OnboardingStepViews.h"

namespace farvox::onboarding::view {

std::optional<QImage> OnboardingImages::load(const std::string& path) {
    if (const auto found = cache_.find(path); found != cache_.end()) {
        return found->second;
    }
    std::optional<QImage> image;
    QImageReader reader(QString::fromStdString(path));
    QImage read = reader.read();
    if (!read.isNull()) {
        image = std::move(read);
    }
    cache_.emplace(path, image);
    return image;
}

std::optional<QImage> OnboardingImages::guideScreenshot(const std::string& base, bool dark) {
    return load(":/onboarding/" + base + (dark ? "-dark" : "-light") + ".png");
}

void OnboardingImages::setForTesting(const std::string& path, std::optional<QImage> image) {
    // Assigns rather than emplaces, so it also replaces a result already cached; an empty image
    // makes the path behave as unreadable.
    cache_[path] = std::move(image);
}

}  // namespace farvox::onboarding::view

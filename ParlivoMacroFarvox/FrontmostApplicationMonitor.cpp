/*
 * Polls the application catalog on a repeating timer and compares each answer with the last one
 * seen, so a switch away and back between two looks goes unreported.
 */
#include "ParlivoMacroFarvox/FrontmostApplicationMonitor.h"

namespace farvox::macrofarvox {

CatalogFrontmostApplicationMonitor::CatalogFrontmostApplicationMonitor(
    desktop::ApplicationCatalog& catalog, core::Scheduler& mainScheduler, core::Duration interval)
    : catalog_(catalog), interval_(interval), timer_(mainScheduler) {}

CatalogFrontmostApplicationMonitor::~CatalogFrontmostApplicationMonitor() {
    stop();
}

std::optional<std::string> CatalogFrontmostApplicationMonitor::currentBundleIdentifier() {
    const auto frontmost = catalog_.frontmostApplication();
    return frontmost ? frontmost->identity : std::nullopt;
}

void CatalogFrontmostApplicationMonitor::start(Callback callback) {
    stop();
    callback_ = std::move(callback);
    // The baseline is taken before the timer starts, so the application already in front is not
    // reported.
    last_ = currentBundleIdentifier();
    timer_.start(interval_, [this] { look(); });
}

void CatalogFrontmostApplicationMonitor::stop() {
    timer_.stop();
    callback_ = nullptr;
}

void CatalogFrontmostApplicationMonitor::look() {
    auto current = currentBundleIdentifier();
    if (current == last_) {
        return;
    }
    // Stored before the callback runs, because the callback may call start, which sets a new
    // baseline.
    last_ = current;
    if (callback_) {
        // The callback may stop or restart the monitor.
        auto callback = callback_;
        // The local copy keeps the function alive if stop clears callback_ during the call.
        callback(std::move(current));
    }
}

}  // namespace farvox::macrofarvox

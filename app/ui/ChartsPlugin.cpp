/*
 * Gets a usage chart through the function table that the plugin's entry point returns, and puts a
 * blank panel in its place when a PluginError is thrown on the way.
 */
#include "app/ui/ChartsPlugin.h"

#include <QVBoxLayout>

#include "app/ui/GlassPanel.h"
#include "platform/core/ProgramPlugin.h"

namespace farvox::ui {

QWidget* makeUsageBarChart(UsageBarChart::Content content, QWidget* parent) {
    try {
        // The cast holds only while the plugin exports this symbol with exactly the
        // ChartsPluginEntry signature.
        const auto entry = reinterpret_cast<ChartsPluginEntry>(
            core::programPluginSymbol(kChartsPluginFile, kChartsPluginEntry));
        return entry()->makeUsageBarChart(std::move(content), parent);
    } catch (const core::PluginError&) {
        auto* empty = new QWidget(parent);
        empty->setObjectName("usageBarChart");
        auto* layout = new QVBoxLayout(empty);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* panel = new GlassPanel(empty);
        panel->setMinimumHeight(UsageBarChart::kChartHeight);
        layout->addWidget(panel);
        return empty;
    }
}

}  // namespace farvox::ui

/*
 * Drives the real section widget from a test without putting a window on the screen. The helper
 * and store in the model harness are set up first, then show() moves the harness's model into the
 * section, and from there tests reach it through model(). Queued work and Qt events advance when
 * settle() is called, so a test can also stop halfway and look at a state in progress.
 */
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "app/agentaccess/TranscriptAgentAccessSection.h"
#include "app/agentaccess/tests/ModelTestSupport.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::agentaccess::testing {

// The section over a ModelHarness, shown offscreen, in a fixed language and in UTC.
struct SectionHarness {
    explicit SectionHarness(foundation::AppLanguage language = foundation::AppLanguage::english)
        : language_(language) {
        farvox::testsupport::testApplication();
        models.store->setEnabled(true);
    }

    // Shows the section: it makes its model and loads it.
    TranscriptAgentAccessSection& show() {
        // Changes to the helper, the store or the services that need a new model must come before
        // this call, because the section takes models.model away.
        makeSection();
        section->setAttribute(Qt::WA_DontShowOnScreen, true);
        section->resize(720, 900);
        section->show();
        settle();
        return *section;
    }
    void makeSection() {
        section = std::make_unique<TranscriptAgentAccessSection>(
            TranscriptAgentAccessSection::Dependencies{
                [this] { return std::move(models.model); }, localization, models.main,
                [this](const std::string& desktopId) {
                    return icons.count(desktopId) ? icons.at(desktopId) : QIcon();
                },
                std::string("UTC")});
    }
    TranscriptAgentAccessModel& model() { return *section->model(); }

    // Work run by the harness can post Qt events, and handling those can queue more work, so the
    // two are drained in turn for three rounds.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            models.settle();
            QCoreApplication::processEvents();
        }
    }

    template <typename T = QWidget>
    T* find(const QString& name, QWidget* within = nullptr) const {
        return (within ? within : section.get())->findChild<T*>(name);
    }
    QWidget* card(MCPClientKind kind) const {
        return find<QWidget>(QStringLiteral("agentAccessCard.%1")
                                 .arg(QString::fromUtf8(rawValue(kind).data(),
                                                        static_cast<int>(rawValue(kind).size()))));
    }
    QString cardStatus(MCPClientKind kind) const {
        return find<QLabel>("agentAccessCardStatus", card(kind))->text();
    }
    QAbstractButton* cardButton(MCPClientKind kind, const char* name) const {
        return find<QAbstractButton>(name, card(kind));
    }
    // Visible to the user (the widget and every parent up to the section).
    bool shown(const QWidget* widget) const { return widget && widget->isVisibleTo(section.get()); }

  private:
    // Declared ahead of localization, whose callbacks read and write it.
    foundation::AppLanguage language_;

  public:
    ModelHarness models;
    foundation::LocalizationStore localization{foundation::LanguageSetting{
        [this] { return language_; }, [this](foundation::AppLanguage l) { language_ = l; }}};
    std::map<std::string, QIcon> icons;
    // Declared last and so destroyed first, while the models, icons and language its callbacks use
    // still exist.
    std::unique_ptr<TranscriptAgentAccessSection> section;
};

}  // namespace farvox::agentaccess::testing

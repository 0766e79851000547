#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/settings/AudioOutputSection.h"
#include "app/settings/PageBuilding.h"
#include "app/settings/SettingsController.h"
#include "app/ui/Pasteboard.h"

namespace farvox::settings {

// Makes the web remote's session sheet; `dismiss` is what the sheet calls when it closes itself.
// None: the application has no web sheet, and the page closes the presentation again.
using WebRemoteSheetFactory =
    std::function<std::unique_ptr<QWidget>(std::function<void()> dismiss)>;

// The connection page: the connected remotes, the remote's picture and the status rows with the
// reconnect button on the left; the voice output, the input-method compatibility and the phone,
// watch and web remotes with the trusted phones on the right; the user's own remote leads
// (connectionSections). Drawn again from the controller's state and the model on each refresh.
class ConnectionPage final : public PageBuilding::ScaffoldPage {
    Q_OBJECT
  public:
    ConnectionPage(SettingsController& controller, ui::Pasteboard& pasteboard,
                   WebRemoteSheetFactory makeWebRemoteSheet, QWidget* parent = nullptr);
    ~ConnectionPage() override;

    void refresh() override;
    void retranslate() override { refresh(); }

    // The presentations while they show, else nullptr.
    QMessageBox* clearConfirmation() const { return clearConfirmation_; }
    QDialog* webRemoteSheet() const { return webRemoteSheet_; }

  protected:
    void build(QHBoxLayout* header, QVBoxLayout* content) override;

  private:
    QWidget* audioOutputPanel(const AudioOutputValues& audio);
    QWidget* compatibilityPanel(const AudioOutputValues& audio);
    // The status column in a panel, where the voice remote does not lead.
    QWidget* bluetoothRemotePanel();
    // The phone and web remotes apart, where other sections come between them.
    QWidget* phonePanel();
    QWidget* webPanel();
    QWidget* statusColumn();
    QWidget* statusRow(const char* name, std::string_view symbol, StatusTint tint,
                       const std::string& text);
    QWidget* remoteConnectionPanel();
    QWidget* phoneBlock();
    QHBoxLayout* watchRow();
    QHBoxLayout* webRow();
    QHBoxLayout* trustedDevicesRow();
    void syncPresentations();

    SettingsController& controller_;
    ui::Pasteboard& pasteboard_;
    WebRemoteSheetFactory makeWebRemoteSheet_;
    QPointer<QMessageBox> clearConfirmation_;
    QPointer<QDialog> webRemoteSheet_;
    // The phone remote waits for a phone with its code shown, as the page was last built.
    bool phoneWaits_ = false;
};

}  // namespace farvox::settings

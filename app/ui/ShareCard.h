#pragma once

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QWidget>
#include <optional>
#include <string>

#include "app/foundation/LocalizationStore.h"
#include "app/ui/Pasteboard.h"

namespace farvox::ui {

// The QR code of a link with a button that copies the link. Beside the code: a title, a
// description, the link itself (selectable, at most two lines) and the copy button; after a
// copy, its outcome. A card for another link is made anew, which clears the outcome.
class ShareCard final : public QWidget {
    Q_OBJECT
  public:
    ShareCard(std::string url, const foundation::LocalizationStore& localization,
              Pasteboard& pasteboard, QWidget* parent = nullptr);

    const std::string& url() const { return url_; }
    // The outcome of the last copy; none before the first.
    std::optional<bool> copySucceeded() const { return copySucceeded_; }
    // The code as drawn, none when the link cannot be encoded (the placeholder shows).
    const std::optional<QImage>& qrImage() const { return qrImage_; }
    // Puts the link on the clipboard and shows whether that worked, replacing an earlier outcome.
    void copyLink();
    void retranslate();

    // The code's side, the white frame's padding and corner radius, in pixels.
    static constexpr int kCodeSide = 144;
    static constexpr int kFramePadding = 8;
    static constexpr double kFrameRadius = 12;
    // Image pixels per module.
    static constexpr int kQRScale = 8;

  private:
    void showOutcome();

    std::string url_;
    const foundation::LocalizationStore& localization_;
    Pasteboard& pasteboard_;
    std::optional<QImage> qrImage_;
    std::optional<bool> copySucceeded_;
    QWidget* code_;
    QLabel* title_;
    QLabel* description_;
    QTextEdit* link_;
    QPushButton* copy_;
    QWidget* outcome_;
    QLabel* outcomeIcon_;
    QLabel* outcomeText_;
};

}  // namespace farvox::ui

/*
 * Builds a card that shows a link as a QR code and as text, with a button that copies it. The
 * constructor makes the image and the widgets once, and retranslate() fills in the localised
 * texts. copyLink() stores the result of the clipboard write in copySucceeded_, and showOutcome()
 * turns that state into the row below the button, so a retranslation repeats the last result in
 * the current language.
 */
#include "app/ui/ShareCard.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/foundation/QRCodeImage.h"
#include "app/ui/GlassLook.h"
#include "app/ui/Symbols.h"

namespace farvox::ui {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Takes the font by value, so the caller's font stays as it is.
QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The code in its white frame: the image drawn without smoothing at the largest whole number of
// pixels per module that the frame holds, centred; without an image the "qrcode" symbol, 24 pixels
// in, secondary.
class QRCodeFrame final : public QWidget {
  public:
    // The image is held by reference and read at each paint, so the optional passed in must live
    // as long as the frame is painted; a temporary would dangle.
    QRCodeFrame(const std::optional<QImage>& image, QWidget* parent)
        : QWidget(parent), image_(image) {
        setObjectName("qrCode");
        const int side = ShareCard::kCodeSide + 2 * ShareCard::kFramePadding;
        setFixedSize(side, side);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // White whatever the palette, so the code keeps its contrast in a dark theme.
        painter.fillPath(continuousRoundedRect(QRectF(rect()), ShareCard::kFrameRadius), Qt::white);
        const QRectF code(ShareCard::kFramePadding, ShareCard::kFramePadding, ShareCard::kCodeSide,
                          ShareCard::kCodeSide);
        if (image_) {
            // The white frame is part of the quiet zone: the code may use all of it.
            foundation::drawQRCodeImage(painter, *image_, ShareCard::kQRScale, QRectF(rect()));
        } else {
            drawSymbol(painter, "qrcode", code.adjusted(24, 24, -24, -24),
                       secondaryTextColor(palette()));
        }
    }

  private:
    const std::optional<QImage>& image_;
};

}  // namespace

// The QR image is made from url_, because the parameter has been moved from by then; url_ must
// therefore be declared before qrImage_ in the class.
ShareCard::ShareCard(std::string url, const foundation::LocalizationStore& localization,
                     Pasteboard& pasteboard, QWidget* parent)
    : QWidget(parent),
      url_(std::move(url)),
      localization_(localization),
      pasteboard_(pasteboard),
      qrImage_(foundation::makeQRCodeImage(url_, kQRScale)) {
    setObjectName("shareCard");
    // As tall as its content, never stretched by the page around it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    code_ = new QRCodeFrame(qrImage_, this);
    row->addWidget(code_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    row->addLayout(column, 1);

    title_ = new QLabel(this);
    title_->setObjectName("title");
    title_->setFont(sized(font(), 13, QFont::Bold));
    column->addWidget(title_);

    // A label draws its text with WindowText and a text edit with Text; with both roles set, one
    // palette serves the description and the link.
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    secondary.setColor(QPalette::Text, secondaryTextColor(palette()));

    description_ = new QLabel(this);
    description_->setObjectName("description");
    description_->setFont(sized(font(), 12));
    description_->setPalette(secondary);
    description_->setWordWrap(true);
    // The wrapped text may take more height than its hint but is not squeezed below it.
    description_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    column->addWidget(description_);

    // The link wraps anywhere and shows at most two lines; the rest is cut, never copied short.
    link_ = new QTextEdit(this);
    link_->setObjectName("link");
    link_->setReadOnly(true);
    // Must follow setReadOnly(), which replaces the flags itself and would drop selection by
    // keyboard.
    link_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    link_->setFrameShape(QFrame::NoFrame);
    link_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    link_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    link_->setWordWrapMode(QTextOption::WrapAnywhere);
    // Without the margin the link lines up with the labels above, and the height set below holds
    // two full lines.
    link_->document()->setDocumentMargin(0);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    link_->setFont(mono);
    link_->setPalette(secondary);
    // Lets the card's background show through behind the link.
    link_->viewport()->setAutoFillBackground(false);
    link_->setPlainText(q(url_));
    // With a line spacing of 15 pixels this gives 2 * 15 + 2 = 32.
    link_->setFixedHeight(2 * QFontMetrics(mono).lineSpacing() + 2);
    column->addWidget(link_);

    copy_ = new QPushButton(this);
    copy_->setObjectName("copy");
    applyButtonStyle(*copy_, CompatibilityButtonStyle::prominent);
    // The colour is read after the style is applied, so a palette the style sets is taken into
    // account.
    copy_->setIcon(symbolIcon("doc.on.doc", copy_->palette().color(QPalette::ButtonText)));
    copy_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(copy_, &QPushButton::clicked, this, [this] { copyLink(); });
    column->addWidget(copy_, 0, Qt::AlignLeft);

    outcome_ = new QWidget(this);
    outcome_->setObjectName("outcome");
    auto* outcomeRow = new QHBoxLayout(outcome_);
    outcomeRow->setContentsMargins(0, 0, 0, 0);
    outcomeRow->setSpacing(5);
    outcomeIcon_ = new QLabel(outcome_);
    outcomeText_ = new QLabel(outcome_);
    outcomeText_->setObjectName("outcomeText");
    outcomeText_->setFont(sized(font(), 12, QFont::Medium));
    outcomeRow->addWidget(outcomeIcon_);
    outcomeRow->addWidget(outcomeText_);
    outcomeRow->addStretch(1);
    // Stays hidden until the first copy attempt.
    outcome_->hide();
    column->addWidget(outcome_);

    // Comes last because it writes to the widgets made above; copySucceeded_ is still empty here,
    // so the outcome row remains hidden.
    retranslate();
}

// Copies url_ itself, so the clipboard gets the whole link even when the two visible lines cut it.
// Each press replaces the previous outcome.
void ShareCard::copyLink() {
    copySucceeded_ = pasteboard_.writeString(url_);
    showOutcome();
}

// copySucceeded_ has three states: empty before any attempt, which hides the row, then true or
// false, which choose colour, symbol and text together.
void ShareCard::showOutcome() {
    if (!copySucceeded_) {
        outcome_->hide();
        return;
    }
    const bool succeeded = *copySucceeded_;
    const QColor color = succeeded ? QColor(52, 199, 89) : QColor(255, 59, 48);
    outcomeIcon_->setPixmap(
        symbolIcon(succeeded ? "checkmark.circle.fill" : "exclamationmark.triangle.fill", color)
            .pixmap(14, 14));
    // Starts from the label's own palette, so only the text colour changes.
    QPalette colored = outcomeText_->palette();
    colored.setColor(QPalette::WindowText, color);
    outcomeText_->setPalette(colored);
    outcomeText_->setText(
        q(localization_.string(succeeded ? "share.copy_succeeded" : "share.copy_failed")));
    outcome_->show();
}

void ShareCard::retranslate() {
    title_->setText(q(localization_.string("share.card.title")));
    description_->setText(q(localization_.string("share.card.description")));
    copy_->setText(q(localization_.string("share.copy_action")));
    copy_->setAccessibleDescription(q(localization_.string("share.copy.accessibility_hint")));
    code_->setAccessibleName(q(localization_.string("share.qr.accessibility_label")));
    // Sets the outcome text again if a copy was attempted; otherwise the row stays hidden.
    showOutcome();
}

}  // namespace farvox::ui

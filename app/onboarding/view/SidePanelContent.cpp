/*
 * Builds the widget that stands in the side panel for the current onboarding step. sidePanelChoice
 * turns the settings into a name, and makeSidePanelContent matches that name to one builder: a
 * picture with a line of text made here, the remote's photo over its checklist, or a guide or
 * preview made elsewhere. The pieces made here share a centred column, and their least sizes
 * matter beyond this code, because SidePanel derives its own width and the height it holds the
 * content to from them.
 */
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include "app/onboarding/view/SidePanel.h"
#include "app/onboarding/view/StepSupport.h"
#include "app/ui/GlassLook.h"
#include "app/ui/RC003Photo.h"
#include "app/ui/Symbols.h"

namespace farvox::onboarding::view {

namespace {

// The application's icon on the welcome illustration: the drawing the desktop entry names, the
// accent tile with the waveform (resources/icons/com.quobel.Farvox.svg, compiled in).
class ApplicationIcon final : public QWidget {
  public:
    explicit ApplicationIcon(QWidget* parent)
        : QWidget(parent), drawing_(QStringLiteral(":/icons/com.quobel.Farvox.svg")) {
        setObjectName("applicationIcon");
        // The renderer stretches the drawing over the whole rectangle it is given, so the fixed
        // square is what keeps a square icon in proportion.
        setFixedSize(118, 118);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        drawing_.render(&painter, QRectF(rect()));
    }

  private:
    QSvgRenderer drawing_;
};

// The remote's photo at most 190 × 480, keeping its proportions; lower, down to a third of
// that, where the panel is (a laptop screen), so the checklist below it stays in view.
class RemotePhoto final : public QWidget {
  public:
    // A 400 × 1200 photo gives a fitted size of 160 × 480, as the height reaches its limit first.
    // The size is read from the member, since the parameter has already been moved from; this
    // relies on photo_ being declared before fitted_.
    RemotePhoto(QImage photo, QWidget* parent)
        : QWidget(parent),
          photo_(std::move(photo)),
          fitted_(photo_.size().scaled(QSize(190, 480), Qt::KeepAspectRatio)) {
        setMaximumSize(fitted_);
    }
    QSize sizeHint() const override { return fitted_; }
    // This feeds the content's least height, below which SidePanel::fitContent does not squeeze
    // it. A fitted size of 160 × 480 may thus shrink to 53 × 160.
    QSize minimumSizeHint() const override { return fitted_ / 3; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The layout may lower the height and leave the width, so the proportions are restored
        // here: a fitted size of 160 × 480 in a widget of 160 × 240 is drawn 80 × 240, with 40
        // left free on each side.
        const QSize shown = fitted_.scaled(size(), Qt::KeepAspectRatio);
        painter.drawImage(
            QRectF(QPointF((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0),
                   QSizeF(shown)),
            photo_);
    }

  private:
    QImage photo_;
    QSize fitted_;
};

void addShadow(QWidget& widget, double opacity, double radius, double down) {
    auto* shadow = new QGraphicsDropShadowEffect(&widget);
    // The opacity runs from 0 to 1 and the alpha is cut to a whole number: 0.18 gives 45.
    shadow->setColor(QColor(0, 0, 0, static_cast<int>(255 * opacity)));
    shadow->setBlurRadius(radius * 2);
    shadow->setOffset(0, down);
    // The widget takes ownership of the effect and drops one set earlier, so a widget has a single
    // shadow. It follows the painted pixels, not the widget's rectangle.
    widget.setGraphicsEffect(shadow);
}

QLabel* tagline(const OnboardingViewContext& context, const char* key, int size, Ink ink,
                QWidget* parent) {
    auto* label = makeLabel(qt(context.text(key)), size, QFont::DemiBold, ink, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName("tagline");
    // With the column's padding of 28 on both sides this makes a piece at least 396 wide, which
    // SidePanel::setContent takes over as the least width of its scroll area.
    label->setMinimumWidth(340);
    return label;
}

QVBoxLayout* centredColumn(QWidget& piece, int spacing, int padding = 28) {
    auto* column = new QVBoxLayout(&piece);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    // Keeps the column together in the middle when the piece gets more room than it needs, instead
    // of spreading the items over it.
    column->setAlignment(Qt::AlignCenter);
    return column;
}

OnboardingPiece* illustration(QWidget* parent) {
    auto* piece = new OnboardingPiece(parent);
    piece->setObjectName("illustration");
    return piece;
}

OnboardingPiece* welcomeIllustration(const OnboardingViewContext& context, QWidget* parent) {
    auto* piece = illustration(parent);
    auto* column = centredColumn(*piece, 24);
    auto* icon = new ApplicationIcon(piece);
    addShadow(*icon, 0.18, 18, 8);
    column->addWidget(icon, 0, Qt::AlignCenter);
    column->addWidget(new SymbolView("waveform", Ink::accent(), 72, piece), 0, Qt::AlignCenter);
    column->addWidget(
        tagline(context, "onboarding.illustration.tagline", 15, Ink::secondary(), piece));
    return piece;
}

OnboardingPiece* remoteAvailabilityIllustration(const OnboardingViewContext& context,
                                                QWidget* parent) {
    auto* piece = illustration(parent);
    auto* column = centredColumn(*piece, 24);
    column->addWidget(new SymbolView("appletvremote.gen4.fill", Ink::accent(), 150, piece), 0,
                      Qt::AlignCenter);
    column->addWidget(tagline(context, "onboarding.remote_availability.illustration", 16,
                              Ink::secondary(), piece));
    return piece;
}

OnboardingPiece* controlMethodIllustration(const OnboardingViewContext& context, QWidget* parent) {
    auto* piece = illustration(parent);
    auto* column = centredColumn(*piece, 26);
    auto* row = new QHBoxLayout;
    row->setSpacing(38);
    // The stretches at both ends keep the two symbols side by side in the middle, however wide the
    // text below makes the column.
    row->addStretch();
    row->addWidget(new SymbolView("iphone", Ink::accent(), 58, piece));
    row->addWidget(new SymbolView("safari.fill", Ink::accent(), 58, piece));
    row->addStretch();
    column->addLayout(row);
    column->addWidget(
        tagline(context, "onboarding.control_method.illustration", 16, Ink::secondary(), piece));
    return piece;
}

OnboardingPiece* completeIllustration(const OnboardingViewContext& context, QWidget* parent) {
    auto* piece = illustration(parent);
    auto* column = centredColumn(*piece, 22);
    column->addWidget(
        new SymbolTile("checkmark", Ink::green(), 74, Ink::green(0.14), 170, -1, piece), 0,
        Qt::AlignCenter);
    column->addWidget(
        tagline(context, "onboarding.complete.illustration", 18, Ink::primary(), piece));
    return piece;
}

// The remote's picture over the step's checklist.
class RemoteIllustration final : public OnboardingPiece {
  public:
    RemoteIllustration(const OnboardingViewContext& context, QWidget* parent)
        : OnboardingPiece(parent) {
        setObjectName("remoteIllustration");
        auto* column = centredColumn(*this, 16);
        // Chosen once, at construction: without a photo a symbol takes its place, and refresh does
        // not look again.
        if (const auto& photo = ui::RC003Photo::remotePhoto()) {
            auto* picture = new RemotePhoto(*photo, this);
            picture->setObjectName("remotePhoto");
            addShadow(*picture, 0.20, 16, 10);
            column->addWidget(picture, 0, Qt::AlignCenter);
        } else {
            column->addWidget(
                new SymbolView("appletvremote.gen4.fill", Ink::secondary(), 180, this), 0,
                Qt::AlignCenter);
        }
        checklist_ = makeProgressChecklist(context, this);
        column->addWidget(checklist_, 0, Qt::AlignCenter);
    }
    // Only the checklist follows the state; the picture above it stays as built.
    void refresh() override { checklist_->refresh(); }

  private:
    OnboardingPiece* checklist_;
};

}  // namespace

// The names must match those sidePanelChoice returns letter for letter: one without a branch here
// shows the welcome picture and reports nothing. Each call makes a new piece.
OnboardingPiece* makeSidePanelContent(const OnboardingViewContext& context, QWidget* parent) {
    const auto choice = sidePanelChoice(context.settings);
    // Only the prefix is compared, as the tool's raw value follows it. The tool itself is read
    // from the same settings rather than parsed back out of the name.
    if (choice.starts_with("guide:")) {
        return makeInputMethodGuide(context, context.settings.onboardingVoiceTool(), parent);
    }
    if (choice == "remoteAvailability") {
        return remoteAvailabilityIllustration(context, parent);
    }
    if (choice == "controlMethod") {
        return controlMethodIllustration(context, parent);
    }
    if (choice == "complete") {
        return completeIllustration(context, parent);
    }
    if (choice == "connection:iphone") {
        return makeIPhoneRemotePreview(context, parent);
    }
    if (choice == "connection:web") {
        return makeWebRemotePreview(context, parent);
    }
    if (choice == "connection:remote") {
        return new RemoteIllustration(context, parent);
    }
    // Also reached in the voice tool step while the chosen tool has no guide, for which
    // sidePanelChoice returns "welcome".
    return welcomeIllustration(context, parent);
}

}  // namespace farvox::onboarding::view

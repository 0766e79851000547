/*
 * Paints a small activity card in its own window, places it near the bottom of a screen and fades
 * it in and out. setVisible records the wanted state and starts a transition, show positions the
 * window, and fade reschedules itself until its time is up. A generation counter ties these
 * together: starting a transition raises it, and a fade step carrying an older number stops
 * without touching the window. The dots run on a separate timer that ends itself once the card is
 * hidden.
 */
#include "ParlivoAI/ParlivoAIHUD.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "ParlivoAI/ParlivoAIFeature.h"
#include "app/ui/Symbols.h"

namespace farvox::ai {

namespace {

// About 60 fade steps a second. With punctual timers the 140 ms fade in takes eight steps of 16
// ms, which make 128, and a last one of 12 ms.
constexpr auto kFrameStep = std::chrono::milliseconds(16);
constexpr auto kFadeIn = std::chrono::milliseconds(140);
constexpr auto kFadeOut = std::chrono::milliseconds(180);
// Time one dot stays lit, so a full round of three takes 840 ms.
constexpr auto kDotStep = std::chrono::milliseconds(280);
// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr std::int64_t kReferenceDateOffset = 978307200;

QColor rgb(double r, double g, double b, double a = 1.0) {
    return QColor::fromRgbF(r, g, b, a);
}

// The card itself: icon, label and three activity dots on a dark rounded card with a shadow.
class CardWidget final : public QWidget {
  public:
    // Both references are kept and used at every paint, so the feature and the scheduler must
    // outlive the card.
    CardWidget(ParlivoAIFeature& feature, core::Scheduler& scheduler)
        : feature_(feature), scheduler_(scheduler) {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Lets the desktop show through around the rounded card, where only the shadow is painted.
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        // The size that panelFrame reckons with. A different size here would put the card off
        // centre.
        setFixedSize(static_cast<int>(kPanelWidth), static_cast<int>(kPanelHeight));
    }

    // The lit dot follows from the wall clock and not from a counter, so extra repaints do not
    // advance it. At 600 ms after the reference date 600 / 280 gives step 2 and the third dot, and
    // at 1000 ms step 3 gives the first again.
    int activeDot() const {
        const auto sinceReference = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        scheduler_.clock().now().time_since_epoch()) -
                                    std::chrono::seconds(kReferenceDateOffset);
        const auto steps = sinceReference.count() / kDotStep.count();
        // The remainder is negative for a clock set before the reference date. Step -1 gives -1 +
        // 3 = 2, which keeps the result within 0 to 2.
        return static_cast<int>(((steps % 3) + 3) % 3);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centred in the 330 by 80 window, which leaves 20 at the sides and 14 above and below.
        // The widest shadow layer reaches 6 + 5 = 11 below the card, so the window does not cut it
        // off.
        const QRectF card((kPanelWidth - 290) / 2, (kPanelHeight - 52) / 2, 290, 52);
        // Shadow: a few widening, fading layers 5 below the card.
        for (int i = 12; i > 0; i -= 2) {
            QPainterPath shadow;
            shadow.addRoundedRect(card.adjusted(-i / 2.0, -i / 2.0 + 5, i / 2.0, i / 2.0 + 5),
                                  22 + i / 2.0, 22 + i / 2.0);
            // Six layers are drawn, for i = 12, 10, 8, 6, 4 and 2. Where all of them overlap their
            // opacity adds up to about 0.28.
            painter.fillPath(shadow, rgb(0, 0, 0, 0.32 / 6));
        }
        QPainterPath body;
        body.addRoundedRect(card, 22, 22);
        painter.fillPath(body, rgb(0.15, 0.13, 0.11, 0.94));

        const double left = card.left() + 15;
        const QRectF icon(left, card.center().y() - 15, 30, 30);
        QPainterPath iconBack;
        iconBack.addRoundedRect(icon, 10, 10);
        painter.fillPath(iconBack, rgb(1.0, 0.65, 0.08, 0.18));
        ui::drawSymbol(painter, "sparkles", icon.adjusted(4, 4, -4, -4), rgb(1.0, 0.77, 0.08));

        const std::array<QColor, 3> dotColours{rgb(1.0, 0.58, 0.06), rgb(1.0, 0.68, 0.04),
                                               rgb(1.0, 0.81, 0.08)};
        const double dotsWidth = 3 * 6 + 2 * 5;
        // Three dots of 6 with two gaps of 5 make 28. The card ends at 310, so the dots start at
        // 267, 278 and 289 and the last one ends 15 before the edge.
        const double dotsLeft = card.right() - 15 - dotsWidth;
        const int active = activeDot();
        for (int i = 0; i < 3; ++i) {
            QColor colour = dotColours[static_cast<std::size_t>(i)];
            colour.setAlphaF(i == active ? 1.0 : 0.38);
            painter.setBrush(colour);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRectF(dotsLeft + i * 11, card.center().y() - 3, 6, 6));
        }

        QFont font = painter.font();
        font.setPixelSize(16);
        font.setWeight(QFont::DemiBold);
        // Has to be set before the text is measured below, because the elision uses the painter's
        // current font.
        painter.setFont(font);
        painter.setPen(rgb(1.0, 0.98, 0.93));
        // Runs from 14 after the icon to 4 before the dots, here from 79 to 263, so 184 wide.
        // Longer translations are cut with an ellipsis instead of running under the dots.
        const QRectF label(icon.right() + 14, card.top(), dotsLeft - 4 - icon.right() - 14,
                           card.height());
        const QString text = QString::fromStdString(feature_.text("post_dictation.hud.requesting"));
        painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(text, Qt::ElideRight,
                                                          static_cast<int>(label.width())));
    }

  private:
    ParlivoAIFeature& feature_;
    core::Scheduler& scheduler_;
};

}  // namespace

// On a 1920 by 1080 area at the origin x is 960 - 165 = 795 and y is 12. On an area 200 wide both
// candidates for x fall below minX and are raised to 0, so the card keeps its left edge and
// overhangs on the right.
PanelRect panelFrame(const PanelRect& visible) {
    const double minX = visible.x;
    const double maxX = visible.x + visible.width;
    const double minY = visible.y;
    const double maxY = visible.y + visible.height;
    const double midX = visible.x + visible.width / 2;
    return {std::min(std::max(minX, maxX - kPanelWidth), std::max(minX, midX - kPanelWidth / 2)),
            std::min(std::max(minY, maxY - kPanelHeight), minY + 12), kPanelWidth, kPanelHeight};
}

// For an area at y 25 with height 1055 the result is 25 + 1055 - 12 - 80 = 988. The card then ends
// at 1068, which is 12 above the area's bottom at 1080.
PanelRect panelFrameTopLeft(const PanelRect& available) {
    // Flip into y-up coordinates of the same rectangle, place, flip back.
    const auto placed = panelFrame({available.x, 0, available.width, available.height});
    return {placed.x, available.y + available.height - placed.y - kPanelHeight, kPanelWidth,
            kPanelHeight};
}

// Window and transition state of the controller. The two tasks are declared after the card and are
// therefore destroyed before it, since their callbacks use it.
struct ParlivoAIHUDController::Impl {
    ParlivoAIFeature& feature;
    core::Scheduler& scheduler;
    CardWidget card;
    // The wanted state, which differs from card.isVisible() during a fade out, when the window is
    // still on screen.
    bool shouldBeVisible = false;
    // Raised at the start of every transition. A fade compares it with the number it was given to
    // learn whether it is still current.
    std::uint64_t transitionGeneration = 0;
    double opacity = 1.0;
    core::ScheduledTask fadeStep;
    core::ScheduledTask dotTimer;

    Impl(ParlivoAIFeature& f, core::Scheduler& s) : feature(f), scheduler(s), card(f, s) {}

    // Keeps the field equal to the window's opacity, so a fade out can start from wherever a fade
    // in had got to.
    void setOpacity(double value) {
        opacity = value;
        card.setWindowOpacity(value);
    }

    // Repaints and posts itself again every 280 ms. The chain ends at the first tick that finds
    // the card hidden, and show starts a new one.
    void tickDots() {
        card.update();
        dotTimer = core::ScheduledTask(scheduler, scheduler.postAfter(kDotStep, [this] {
            if (card.isVisible()) {
                tickDots();
            }
        }));
    }
};

ParlivoAIHUDController::ParlivoAIHUDController(ParlivoAIFeature& feature,
                                               core::Scheduler& scheduler)
    : impl_(std::make_unique<Impl>(feature, scheduler)) {}

ParlivoAIHUDController::~ParlivoAIHUDController() = default;

QWidget& ParlivoAIHUDController::panel() {
    return impl_->card;
}
double ParlivoAIHUDController::opacity() const {
    return impl_->opacity;
}
// Stays true through a fade out, until its last step hides the window.
bool ParlivoAIHUDController::isPanelVisible() const {
    return impl_->card.isVisible();
}

// Repeating the current wish does nothing, except that a card which should be visible but is not
// gets shown again.
void ParlivoAIHUDController::setVisible(bool visible) {
    auto& d = *impl_;
    if (visible == d.shouldBeVisible) {
        if (visible && !d.card.isVisible()) {
            ++d.transitionGeneration;
            show();
        }
        return;
    }
    // Raised before show or fade runs, since both work with the new number.
    ++d.transitionGeneration;
    d.shouldBeVisible = visible;
    if (visible) {
        show();
    } else if (d.card.isVisible()) {
        // Starts at the current opacity, so hiding a card that has only reached 0.4 fades from 0.4
        // without a jump.
        fade(d.opacity, 0.0, kFadeOut, d.transitionGeneration, true);
    }
}

// Prefers the primary screen and uses the one under the pointer only if there is none. Without any
// screen the card keeps its last position.
void ParlivoAIHUDController::show() {
    auto& d = *impl_;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        screen = QGuiApplication::screenAt(QCursor::pos());
    }
    if (screen) {
        const QRect available = screen->availableGeometry();
        const auto frame =
            panelFrameTopLeft({double(available.x()), double(available.y()),
                               double(available.width()), double(available.height())});
        d.card.move(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)));
    }
    const QString label = QString::fromStdString(d.feature.text("post_dictation.hud.requesting"));
    d.card.setAccessibleName(label);
    // Set before the window appears, otherwise it would flash at full opacity before the fade in.
    d.setOpacity(0.0);
    d.card.show();
    d.tickDots();
    fade(0.0, 1.0, kFadeIn, d.transitionGeneration, false);
}

// The first step runs within this call and later ones through the scheduler. Progress is measured
// on the monotonic clock, so a late step jumps ahead instead of stretching the fade.
void ParlivoAIHUDController::fade(double from, double to, core::Duration duration,
                                  std::uint64_t generation, bool orderOutAtEnd) {
    auto& d = *impl_;
    const auto start = d.scheduler.clock().monotonicNow();
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, from, to, duration, generation, orderOutAtEnd, start, step] {
        auto& d = *impl_;
        if (d.transitionGeneration != generation) {
            return;  // a later show or hide took over
        }
        const double progress =
            std::min(1.0, core::toSeconds(d.scheduler.clock().monotonicNow() - start) /
                              core::toSeconds(duration));
        // Ease out when fading in, ease in when fading out.
        const double eased =
            orderOutAtEnd ? progress * progress : 1 - (1 - progress) * (1 - progress);
        // Halfway through, a fade in from 0 to 1 has reached 1 - 0.25 = 0.75, and a fade out from
        // 1 to 0 has covered only 0.25 and also stands at 0.75.
        d.setOpacity(from + (to - from) * eased);
        if (progress < 1.0) {
            // The last step lands exactly on the end of the fade.
            const auto remaining = duration - (d.scheduler.clock().monotonicNow() - start);
            d.fadeStep = core::ScheduledTask(
                d.scheduler,
                d.scheduler.postAfter(std::min<core::Duration>(kFrameStep, remaining), *step));
            return;
        }
        // Only a fade out that is still wanted hides the window. The opacity then goes back to
        // 1.0, its value at rest.
        if (orderOutAtEnd && !d.shouldBeVisible) {
            d.card.hide();
            d.setOpacity(1.0);
        }
    };
    (*step)();
}

// Skips the fade. The raised generation makes an outstanding step return at once, and cancelling
// drops the one that is scheduled.
void ParlivoAIHUDController::hideImmediately() {
    auto& d = *impl_;
    d.shouldBeVisible = false;
    ++d.transitionGeneration;
    d.fadeStep.cancel();
    d.card.hide();
    d.setOpacity(1.0);
}

}  // namespace farvox::ai

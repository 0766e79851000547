#include "app/ui/FocusRing.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusFrame>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "app/ui/GlassLook.h"

namespace farvox::ui {

namespace {

// The ring's room around the control: two pixels of the ring outside two pixels of gap; the
// ring sits above the control's neighbours, so none of them cuts it.
class RingStyle final : public QProxyStyle {
  public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin) {
            return 4;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_FocusFrame_AboveWidget) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// Qt's frame that follows a widget outside its own area (and that assistive technologies skip),
// drawn as the program's ring.
class Ring final : public QFocusFrame {
  public:
    Ring(QWidget* parent, QStyle& style) : QFocusFrame(parent) { setStyle(&style); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintFocusRing(painter, continuousRoundedRect(QRectF(rect()), 7), palette());
    }
};

class RingFollower final : public QObject {
  public:
    RingFollower() : QObject(qApp) {
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { follow(now); });
    }

  private:
    void follow(QWidget* now) {
        const bool byKeyboard = now != nullptr && now->window() != nullptr &&
                                now->window()->testAttribute(Qt::WA_KeyboardFocusChange);
        if (now == nullptr || !byKeyboard || !takesFocusRing(*now)) {
            if (ring_) {
                ring_->setWidget(nullptr);
            }
            return;
        }
        // A ring whose parent went with a page is made anew.
        if (!ring_) {
            ring_ = new Ring(now, style_);
        }
        ring_->setWidget(now);
    }

    RingStyle style_;
    QPointer<Ring> ring_;
};

}  // namespace

bool takesFocusRing(const QWidget& widget) {
    // Exactly Qt's own classes and the program's buttons built on QPushButton: the program's
    // painted controls derive from QAbstractButton itself and draw their own ring.
    return qobject_cast<const QPushButton*>(&widget) != nullptr ||
           qobject_cast<const QCheckBox*>(&widget) != nullptr ||
           qobject_cast<const QRadioButton*>(&widget) != nullptr ||
           qobject_cast<const QToolButton*>(&widget) != nullptr ||
           qobject_cast<const QComboBox*>(&widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(&widget) != nullptr;
}

void installFocusRings() {
    static const bool installed = [] {
        new RingFollower;
        return true;
    }();
    (void)installed;
}

}  // namespace farvox::ui

#include "app/onboarding/view/SidePanel.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace farvox::onboarding::view {

using foundation::OnboardingControlMethod;
using foundation::OnboardingStep;
using foundation::OnboardingVoiceTool;

SidePanel::SidePanel(QWidget* parent) : QWidget(parent) {
    setObjectName("sidePanel");
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("sidePanelScroll");
    // Tab goes to the panel's controls, and the panel scrolls to the one that takes the focus.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Without scroll bars, as the settings pages: the wheel scrolls, and the content keeps the
    // panel's whole width.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    // As wide as the panel, never wider: only the height scrolls.
    auto* holder = new QWidget;
    holder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout_ = new QVBoxLayout(holder);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    scroll_->setWidget(holder);
    // After setWidget, which fills the widget's background.
    holder->setAutoFillBackground(false);
    frame->addWidget(scroll_);
}

void SidePanel::setDark(bool dark) {
    if (dark != dark_) {
        dark_ = dark;
        update();
    }
}

std::pair<QColor, QColor> SidePanel::gradientColors(bool dark) {
    if (dark) {
        return {QColor::fromRgbF(0.10f, 0.13f, 0.18f), QColor::fromRgbF(0.13f, 0.15f, 0.20f)};
    }
    return {QColor::fromRgbF(0.91f, 0.96f, 1.00f), QColor::fromRgbF(0.97f, 0.98f, 1.00f)};
}

void SidePanel::setContent(QWidget* content, bool hangFromTop) {
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item;
    }
    content_ = nullptr;
    if (!content) {
        return;
    }
    content->setParent(scroll_->widget());
    if (hangFromTop) {
        layout_->addWidget(content, 0, Qt::AlignTop | Qt::AlignHCenter);
        layout_->addStretch();
    } else {
        layout_->addStretch();
        layout_->addWidget(content, 0, Qt::AlignCenter);
        layout_->addStretch();
    }
    content->show();
    // As wide as the content needs, as the panel is without scrolling: only the height scrolls.
    scroll_->setMinimumWidth(layout_->minimumSize().width());
    content_ = content;
    hangsFromTop_ = hangFromTop;
    fitContent();
}

void SidePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitContent();
}

void SidePanel::fitContent() {
    // The scroll area would give wrapping texts the height they prefer, and the panel shows no
    // scroll bar: centred content is held to the panel's height, so the remote's photo shrinks
    // and what is under it stays in view.
    if (content_ && !hangsFromTop_) {
        content_->setMaximumHeight(std::max(height(), content_->minimumSizeHint().height()));
    }
}

void SidePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto [start, end] = gradientColors(dark_);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.fillRect(rect(), gradient);
    // The light disc: 360 across, 110 right of and 210 above the middle, with a soft edge.
    const QPointF centre = QRectF(rect()).center() + QPointF(110, -210);
    QRadialGradient disc(centre, 180);
    QColor light(255, 255, 255);
    light.setAlphaF(dark_ ? 0.055f : 0.55f);
    QColor clear = light;
    clear.setAlphaF(0);
    disc.setColorAt(0, light);
    disc.setColorAt(170.0 / 180.0, light);
    disc.setColorAt(1, clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(centre, 180, 180);
}

std::string sidePanelChoice(const foundation::AppSettings& settings) {
    const auto step = settings.onboardingStep();
    const auto tool = settings.onboardingVoiceTool();
    switch (step) {
        case OnboardingStep::voiceTool:
            if (tool == OnboardingVoiceTool::doubao || tool == OnboardingVoiceTool::weixin) {
                return "guide:" + std::string(core::rawValue(tool));
            }
            return "welcome";
        case OnboardingStep::welcome:
            return "welcome";
        case OnboardingStep::remoteAvailability:
            return "remoteAvailability";
        case OnboardingStep::controlMethod:
            return "controlMethod";
        case OnboardingStep::complete:
            return "complete";
        case OnboardingStep::permissions:
        case OnboardingStep::remote:
        case OnboardingStep::audio:
        case OnboardingStep::voiceTest:
        case OnboardingStep::controls:
            switch (settings.onboardingControlMethod()) {
                case OnboardingControlMethod::iPhoneApp:
                    return "connection:iphone";
                case OnboardingControlMethod::webRemote:
                    return "connection:web";
                case OnboardingControlMethod::unselected:
                case OnboardingControlMethod::physicalRemote:
                    return "connection:remote";
            }
    }
    return "welcome";
}

bool sidePanelHangsFromTop(const foundation::AppSettings& settings) {
    return sidePanelChoice(settings).starts_with("guide:");
}

bool sidePanelSpeaksToTheStep(const foundation::AppSettings& settings) {
    const auto choice = sidePanelChoice(settings);
    return choice.starts_with("guide:") || choice.starts_with("connection:");
}

}  // namespace farvox::onboarding::view

/*
 * Draws the web remote's state as a fixed-size sheet and replaces the drawing when the model
 * announces another state. The constructor fills in missing callbacks, lays out a lasting header
 * and two empty areas, draws the stored state and then subscribes. render() discards the previous
 * content and buttons, lets one of three builders make the new content, and rebuilds the button
 * row from the state and the relay's availability. The buttons call only the model or the dismiss
 * callback; the drawing follows from what the model announces.
 */
#include "remote-transports/ui/WebRemoteSessionView.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/foundation/QRCodeImage.h"

namespace farvox::transports::ui {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The label starts without a parent; it gets one when the layout holding it is attached to a
// widget, which then deletes it. An empty colour keeps the palette's.
QLabel* label(const QString& text, int pointSize, bool bold, const QString& color = {}) {
    auto* item = new QLabel(text);
    item->setAlignment(Qt::AlignCenter);
    item->setWordWrap(true);
    QFont font = item->font();
    // Zero keeps the default font size, as the detail texts ask; QFont accepts only sizes above
    // zero.
    if (pointSize > 0) {
        font.setPointSize(pointSize);
    }
    font.setBold(bold);
    item->setFont(font);
    if (!color.isEmpty()) {
        item->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    }
    return item;
}

constexpr int kHeadline = 13;
const QString kSecondary = QStringLiteral("#6e6e73");
const QString kOrange = QStringLiteral("#e8710a");

}  // namespace

WebRemoteSessionView::WebRemoteSessionView(Environment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
    // Close calls dismiss without a check, and calling an empty std::function throws, so a default
    // goes in here. window() is looked up at the click, so it finds the top-level window of that
    // moment.
    if (!env_.dismiss) {
        env_.dismiss = [this] { window()->close(); };
    }
    // Must be set before the first render() below, which may already need the time for an expiry.
    if (!env_.now) {
        env_.now = [] { return core::SystemClock::shared().now(); };
    }
    setFixedSize(440, 550);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    auto* title = label(q(env_.localization.text("connection.web.title")), 17, true);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title);
    auto* help =
        label(q(env_.localization.text("connection.web.sheet_help")), 11, false, kSecondary);
    help->setObjectName(QStringLiteral("help"));
    header->addWidget(help);
    layout->addLayout(header);

    stateArea_ = new QVBoxLayout;
    layout->addLayout(stateArea_, 1);
    buttonArea_ = new QHBoxLayout;
    buttonArea_->setSpacing(12);
    layout->addLayout(buttonArea_);

    // The first drawing comes from the stored state. Later ones must use the signal's argument,
    // because webRemoteState() still returns the previous state while the handler runs.
    render(env_.model.webRemoteState());
    subscription_ = env_.model.webRemoteStateChanged.connect(
        [this](const WebRemoteSessionState& state) { render(state); });
}

WebRemoteSessionView::~WebRemoteSessionView() = default;

void WebRemoteSessionView::render(const WebRemoteSessionState& state) {
    // Deleting a widget also takes it out of its layout and deletes its children, so each area
    // holds one widget at a time. On the first call both pointers are null and nothing happens.
    // Each branch below sets stateContent_ again.
    delete stateContent_;
    delete buttons_;
    const auto& text = env_.localization;
    using S = WebRemoteSessionState;
    // Waiting and awaiting approval share the invitation, so the code stays on screen to be
    // compared with the phone's; only the status line differs.
    if (const auto* waiting = state.as<S::WaitingForPhone>()) {
        stateContent_ =
            invitationView(waiting->joinURL, waiting->pairingCode, expiryText(waiting->expiresAt));
    } else if (const auto* awaiting = state.as<S::AwaitingApproval>()) {
        stateContent_ = invitationView(
            awaiting->joinURL, awaiting->pairingCode,
            text.formattedText("connection.web.awaiting_approval", awaiting->deviceName));
    } else if (const auto* connected = state.as<S::Connected>()) {
        stateContent_ =
            statusView(QStringLiteral("✔"), text.text("connection.web.connected"),
                       text.formattedText("connection.web.connected_device", connected->deviceName),
                       QColor(QStringLiteral("#28a745")));
    } else if (const auto* failed = state.as<S::Failed>()) {
        // The message is shown as the model gives it, not looked up as a key.
        stateContent_ = statusView(QStringLiteral("⚠"), text.text("connection.web.failed"),
                                   failed->message, QColor(kOrange));
    } else if (state.is<S::Disabled>()) {
        stateContent_ = statusView(QStringLiteral("⊘"), text.text("connection.web.disabled"),
                                   text.text("connection.web.disabled_help"), QColor(kSecondary));
    } else if (state.is<S::Unavailable>()) {
        // The announced state doesn't carry the availability, so it is asked for at each draw. If
        // no reason comes back, the general help text is used.
        const auto why = foundation::noRelayTextKey(env_.model.webRemoteRelayAvailability());
        stateContent_ =
            statusView(QStringLiteral("⚠"), text.text("connection.web.unavailable"),
                       text.text(why.value_or("connection.web.unavailable_help")), QColor(kOrange));
    } else {
        stateContent_ = connectingView();
    }
    stateArea_->addWidget(stateContent_);

    buttons_ = new QWidget;
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addStretch();
    if (state.isEnabled()) {
        auto* disconnect = new QPushButton(q(text.text("connection.web.disconnect")));
        disconnect->setObjectName(QStringLiteral("disconnectButton"));
        disconnect->setStyleSheet(QStringLiteral("color: #d70015;"));
        // The model is held by reference, so it must outlive the sheet.
        connect(disconnect, &QPushButton::clicked, this, [this] { env_.model.disableWebRemote(); });
        row->addWidget(disconnect);
    } else if (env_.model.webRemoteRelayAvailability() ==
               foundation::WebRelayAvailability::configured) {
        // Without a relay a retry cannot work: the sheet says why and offers only Close.
        auto* retry = new QPushButton(q(text.text("connection.web.retry")));
        retry->setObjectName(QStringLiteral("retryButton"));
        retry->setDefault(true);
        connect(retry, &QPushButton::clicked, this, [this] { env_.model.enableWebRemote(); });
        row->addWidget(retry);
    }
    auto* close = new QPushButton(q(text.text("common.action.dismiss")));
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, [this] { env_.dismiss(); });
    row->addWidget(close);
    row->addStretch();
    buttonArea_->addWidget(buttons_);
}

QWidget* WebRemoteSessionView::invitationView(const std::string& joinURL,
                                              const std::string& pairingCode,
                                              const std::string& status) {
    const auto& text = env_.localization;
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addStretch();
    // No image comes back for a link too long for a QR code; the caption, code and status are then
    // shown without it.
    if (const auto image = foundation::makeQRCodeImage(joinURL, 10)) {
        auto* qr = new QLabel;
        qr->setObjectName(QStringLiteral("qrImage"));
        // Fitted into the frame without smoothing, at a whole number of pixels per module so
        // every module keeps the same size.
        const int units = image->width() / 10;
        // The image has 10 pixels per module, so one 330 wide holds 33 units; 250 / 33 is 7, and
        // 33 * 7 gives a side of 231, where 8 would need 264 and not fit. The minimum of 1 keeps
        // the side from becoming 0.
        const int side = units * std::max(1, 250 / units);
        qr->setPixmap(QPixmap::fromImage(
            image->scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation)));
        qr->setFixedSize(250, 250);
        qr->setAlignment(Qt::AlignCenter);
        qr->setAccessibleName(q(text.text("connection.web.qr_accessibility")));
        column->addWidget(qr, 0, Qt::AlignHCenter);
    }
    auto* scan = label(q(text.text("connection.web.scan")), kHeadline, true);
    scan->setObjectName(QStringLiteral("scanCaption"));
    column->addWidget(scan);

    auto* codeBlock = new QVBoxLayout;
    codeBlock->setSpacing(4);
    codeBlock->addWidget(label(q(text.text("connection.web.pairing_code")), 9, false, kSecondary));
    auto* code = label(q(spacedPairingCode(pairingCode)), 22, true, kOrange);
    // Starts from the label's own font to keep its 22 points and bold. The style hint asks for
    // another fixed-width font if the named family is not found.
    QFont mono = code->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    code->setFont(mono);
    code->setObjectName(QStringLiteral("pairingCode"));
    // The accessible name takes the code without the added spaces, "4821" rather than "4 8 2 1".
    code->setAccessibleName(
        q(text.formattedText("connection.web.pairing_code_accessibility", pairingCode)));
    codeBlock->addWidget(code);
    column->addLayout(codeBlock);

    auto* statusLine = label(q(status), 9, false, kSecondary);
    statusLine->setObjectName(QStringLiteral("statusLine"));
    column->addWidget(statusLine);
    column->addStretch();
    return view;
}

QWidget* WebRemoteSessionView::statusView(const QString& symbol, const std::string& title,
                                          const std::string& detail, const QColor& tint) {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addStretch();
    column->addWidget(label(symbol, 40, false, tint.name()));
    auto* heading = label(q(title), kHeadline, true);
    heading->setObjectName(QStringLiteral("statusTitle"));
    column->addWidget(heading);
    auto* body = label(q(detail), 0, false, kSecondary);
    body->setObjectName(QStringLiteral("statusDetail"));
    // At most 330 wide: the margins take the rest of the sheet's 384.
    body->setContentsMargins(27, 0, 27, 0);
    column->addWidget(body);
    column->addStretch();
    return view;
}

QWidget* WebRemoteSessionView::connectingView() {
    const auto& text = env_.localization;
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addStretch();
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("progress"));
    // A range from 0 to 0 turns the bar into a busy indicator, as there is no progress to measure.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(200);
    column->addWidget(progress, 0, Qt::AlignHCenter);
    auto* heading = label(q(text.text("connection.web.connecting")), kHeadline, true);
    heading->setObjectName(QStringLiteral("statusTitle"));
    column->addWidget(heading);
    auto* body = label(q(text.text("connection.web.connecting_help")), 0, false, kSecondary);
    body->setObjectName(QStringLiteral("statusDetail"));
    column->addWidget(body);
    column->addStretch();
    return view;
}

std::string WebRemoteSessionView::expiryText(const std::optional<core::WallTime>& expiresAt) const {
    // Without an expiry there is no time to tell, so the line shows the scanning help.
    if (!expiresAt) {
        return env_.localization.text("connection.web.scan_help");
    }
    return env_.localization.formattedText(
        "connection.web.expires", relativeTime(*expiresAt, env_.now(), env_.localization.locale));
}

std::string WebRemoteSessionView::relativeTime(core::WallTime when, core::WallTime now,
                                               const std::string& locale) {
    // ICU locale names use underscores: "zh-Hans" becomes "zh_Hans".
    std::string icuName = locale;
    std::replace(icuName.begin(), icuName.end(), '-', '_');
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(icuName.c_str()), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    // A failure here or in the formatting below gives an empty phrase, and expiryText() then
    // formats its sentence with an empty argument.
    if (U_FAILURE(status)) {
        return {};
    }
    // The largest unit that fits, as a whole number of it.
    const double seconds = std::chrono::duration<double>(when - now).count();
    // The size picks the unit, while amount keeps the sign that tells ICU whether the time lies
    // ahead or behind. 600 seconds become 10 minutes, 5400 become 1.5 hours and -90 become -1.5
    // minutes.
    const double size = std::fabs(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double amount = seconds;
    if (size >= 86400) {
        unit = UDAT_REL_UNIT_DAY;
        amount = seconds / 86400;
    } else if (size >= 3600) {
        unit = UDAT_REL_UNIT_HOUR;
        amount = seconds / 3600;
    } else if (size >= 60) {
        unit = UDAT_REL_UNIT_MINUTE;
        amount = seconds / 60;
    }
    // Cuts towards zero on both sides of now: 1.5 hours reads "in 1 hour" and -1.5 minutes "1
    // minute ago".
    amount = std::trunc(amount);
    icu::UnicodeString phrase;
    formatter.formatNumeric(amount, unit, phrase, status);
    if (U_FAILURE(status)) {
        return {};
    }
    std::string out;
    phrase.toUTF8String(out);
    return out;
}

std::string WebRemoteSessionView::spacedPairingCode(const std::string& code) {
    const QString text = q(code);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    QStringList parts;
    qsizetype start = 0;
    // Walks the text by what a reader sees as one character, so a letter and its combining mark
    // stay together where splitting by bytes or code units would part them. For "4821" the
    // boundaries are 1, 2, 3 and 4, giving four parts and "4 8 2 1". An empty code has no boundary
    // to move to and stays empty.
    while (graphemes.toNextBoundary() != -1) {
        const qsizetype end = graphemes.position();
        parts.push_back(text.mid(start, end - start));
        start = end;
    }
    return parts.join(QLatin1Char(' ')).toStdString();
}

}  // namespace farvox::transports::ui

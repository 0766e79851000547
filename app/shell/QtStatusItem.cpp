#include "app/shell/QtStatusItem.h"

#include <QPainter>
#include <QPixmap>

#include "app/shell/MainWindow.h"
#include "app/shell/StatusIcons.h"

namespace farvox::shell {

namespace {
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Our own image first; the theme's and a drawn circle only if it cannot be made.
QIcon makeStatusIcon(const StatusIconState& state) {
    if (QIcon own = statusImage(state.active); !own.isNull()) {
        return own;
    }
    const QIcon themed =
        QIcon::fromTheme(state.active ? "audio-input-microphone" : "network-wireless");
    if (!themed.isNull()) {
        return themed;
    }
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(state.active ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
    painter.drawEllipse(QRectF(6, 6, 24, 24));
    painter.end();
    return QIcon(pixmap);
}
}  // namespace

void QtStatusItem::install(const std::string& toolTip, const StatusIconState& icon,
                           std::function<void(bool)> onActivate) {
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setToolTip(q(toolTip));
    tray_->setIcon(makeStatusIcon(icon));
    connect(tray_.get(), &QSystemTrayIcon::activated, this,
            [onActivate](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Context) {
                    onActivate(true);
                } else if (reason == QSystemTrayIcon::Trigger ||
                           reason == QSystemTrayIcon::DoubleClick) {
                    onActivate(false);
                }
            });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_->show();
    }
}

void QtStatusItem::setToolTip(const std::string& toolTip) {
    if (tray_) {
        tray_->setToolTip(q(toolTip));
    }
}

void QtStatusItem::setIcon(const StatusIconState& icon) {
    if (tray_) {
        tray_->setIcon(makeStatusIcon(icon));
    }
}

namespace {
// Whether `next` differs from `shown` only in the texts of rows that merely display a text.
bool onlyDisplayTextsDiffer(const std::vector<MenuRow>& shown, const std::vector<MenuRow>& next) {
    if (shown.size() != next.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        auto a = shown[i];
        auto b = next[i];
        if (a.kind == MenuRow::Kind::item && a.command == MenuCommand::none) {
            a.title = b.title;
        }
        if (!(a == b)) {
            return false;
        }
    }
    return true;
}
}  // namespace

void QtStatusItem::setMenu(const std::vector<MenuRow>& rows,
                           std::function<void(const MenuRow&)> onCommand) {
    // New status texts are written into the menu in place, so a menu the user has open stays
    // open and shows them.
    if (menu_ && onlyDisplayTextsDiffer(rows_, rows)) {
        const auto actions = menu_->actions();
        for (std::size_t i = 0; i < rows.size() && i < static_cast<std::size_t>(actions.size());
             ++i) {
            if (rows[i].title != rows_[i].title) {
                actions[static_cast<qsizetype>(i)]->setText(q(rows[i].title));
            }
        }
        rows_ = rows;
        return;
    }
    rows_ = rows;
    auto menu = std::make_unique<QMenu>();
    fillMenu(menu.get(), rows, onCommand);
    if (tray_) {
        tray_->setContextMenu(menu.get());
    }
    menu_ = std::move(menu);
}

void QtStatusItem::popUpMenu() {
    if (menu_ && tray_ && !tray_->isSystemTrayAvailable()) {
        return;
    }
    // With a tray, the context menu attached to the icon opens on its own.
}

}  // namespace farvox::shell

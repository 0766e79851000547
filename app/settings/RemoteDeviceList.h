#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/settings/RemoteDeviceCards.h"

namespace farvox::settings {

// One connected remote: its name (with the current marker), "connected" and its battery. The
// whole card is the button that makes the remote the current one; it is checked while current.
class RemoteDeviceCardView final : public QAbstractButton {
    Q_OBJECT
  public:
    RemoteDeviceCardView(RemoteDeviceCard card, QString connectedText, QString currentText,
                         bool vertical, QWidget* parent = nullptr);
    const RemoteDeviceCard& card() const { return card_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kRowCardWidth = 232;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QRectF batteryRect() const;
    QRectF currentMarkRect() const;

    RemoteDeviceCard card_;
    QString connectedText_;
    QString currentText_;
    bool vertical_;
};

// The connected remotes as cards, in a column (the connection page) or a row (the mapping
// page's header); with none, a panel with the connection status and, in the row, a reconnect
// button.
class RemoteDeviceList final : public QWidget {
    Q_OBJECT
  public:
    struct Texts {
        QString connected;
        QString current;
        QString connectionStatus;
        QString reconnect;
    };

    explicit RemoteDeviceList(bool vertical, QWidget* parent = nullptr);

    // Shows these cards (none: the empty panel). The old ones go at the next turn of the event
    // loop, so a card may cause its own replacement.
    void setCards(const std::vector<RemoteDeviceCard>& cards, const Texts& texts);

    std::vector<RemoteDeviceCardView*> cardViews() const;
    // The empty panel's status line and reconnect button (nullptr while cards show, and the
    // button in the column layout).
    QLabel* emptyStatus() const { return emptyStatus_; }
    QPushButton* reconnectButton() const { return reconnect_; }

    // A card was clicked.
    std::function<void(const core::Uuid&)> onSelect;
    // The empty panel's reconnect button.
    std::function<void()> onReconnect;

  private:
    void clear();

    bool vertical_;
    QWidget* content_ = nullptr;
    QLabel* emptyStatus_ = nullptr;
    QPushButton* reconnect_ = nullptr;
};

}  // namespace farvox::settings

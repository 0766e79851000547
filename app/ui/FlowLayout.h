#pragma once

#include <QLayout>
#include <QList>

namespace farvox::ui {

// A row of items that wraps onto further rows on a narrow page, each row centred or aligned left.
// Its least width is its widest item's.
class FlowLayout final : public QLayout {
  public:
    explicit FlowLayout(int horizontalSpacing, int verticalSpacing, bool centred,
                        QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    // Only measures with `place` false; the height taken.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> items_;
    int horizontalSpacing_;
    int verticalSpacing_;
    bool centred_;
};

}  // namespace farvox::ui

#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

namespace farvox::ui {

// The picture of the supported remote, filling the offered frame while keeping its proportions
// (it may reach beyond the frame). Without the picture: a rounded placeholder with the given
// text (the caller localises it).
class RC003Photo final : public QWidget {
    Q_OBJECT
  public:
    explicit RC003Photo(const QString& missingText, QWidget* parent = nullptr);
    // For tests: the given picture, or none, instead of the program's.
    RC003Photo(std::optional<QImage> photo, const QString& missingText, QWidget* parent);

    // The program's picture, read from its resources once per process; none when the resource
    // is missing or unreadable.
    static const std::optional<QImage>& remotePhoto();

    bool showsPhoto() const { return photo_.has_value(); }
    void setMissingText(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<QImage> photo_;
    QString missingText_;
};

}  // namespace farvox::ui

#pragma once

#include <QLabel>

namespace farvox::ui {

// The title of a settings page: the text as given, 25 pixels, semibold; nothing else.
class PageHeader final : public QLabel {
    Q_OBJECT
  public:
    explicit PageHeader(const QString& title, QWidget* parent = nullptr);
};

}  // namespace farvox::ui

#pragma once

#include <QHash>
#include <QIcon>
#include <string>

namespace farvox::history::view {

// The icons of applications, by desktop-file ID.
class ApplicationIcons {
  public:
    virtual ~ApplicationIcons() = default;
    // The application's own icon; a null icon when the ID is empty or names no application
    // with an icon.
    virtual QIcon icon(const std::string& desktopId) = 0;
};

// The icon that the installed desktop entry names: a theme icon (QIcon::fromTheme) or an icon
// file given by its absolute path. Entries are looked up once per ID.
class DesktopEntryIcons final : public ApplicationIcons {
  public:
    QIcon icon(const std::string& desktopId) override;

  private:
    QHash<QString, QIcon> known_;
};

}  // namespace farvox::history::view

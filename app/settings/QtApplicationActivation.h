#pragma once

#include <QObject>

#include "app/settings/SettingsPorts.h"

namespace farvox::settings {

// The application's activation as Qt reports it: each change to the active state.
class QtApplicationActivation final : public QObject, public ApplicationActivation {
    Q_OBJECT
  public:
    // Needs a QGuiApplication.
    QtApplicationActivation();
};

}  // namespace farvox::settings

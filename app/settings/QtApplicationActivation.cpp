/*
 * Passes Qt's application state on as `becameActive`: a change to the active state notifies, a
 * change to another state does not.
 */
#include "app/settings/QtApplicationActivation.h"

#include <QGuiApplication>

namespace farvox::settings {

QtApplicationActivation::QtApplicationActivation() {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) {
                    becameActive.notify();
                }
            });
}

}  // namespace farvox::settings

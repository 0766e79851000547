#pragma once

#include <QApplication>
#include <chrono>
#include <functional>

#include "platform/core/ManualScheduler.h"

// What the Qt test programs share: the one application object and a wait for tests against
// real backends (sockets, buses, child processes) that must turn the event loop.
namespace farvox::testsupport {

// The test program's application, created on first use on the offscreen platform unless the
// environment names another. Call it before creating any Qt object. Never destroyed: tearing
// Qt's input devices down from exit handlers crashes.
QApplication& testApplication();

// Turns the event loop until `condition` holds or `limit` has passed; returns whether it holds.
// The limit is a generous safety net: tests assert on outcomes, never on how long anything took.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs `scheduler` (a page's redraws, a recorder's deliveries) and Qt's posted events and deferred
// deletions until both are idle.
void settleQt(core::ManualScheduler& scheduler);

}  // namespace farvox::testsupport

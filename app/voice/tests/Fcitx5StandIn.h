/*
 * Plays the input method framework's D-Bus controller for tests: a mock process on a private bus
 * answers calls with small Python bodies. The constructor starts the bus, then the mock, then
 * registers the bodies. They share the fx_ attributes of one mock object, which hold the enabled
 * and installed names, the current one and the refusal flag. Nothing sets these before setState,
 * so it has to come before any call that reads them. Code under test reaches the mock through
 * address().
 */
#pragma once

// A stand-in for the Fcitx 5 controller: python3-dbusmock on a dbus-daemon of the test's own, so
// tests running side by side never share one org.fcitx.Fcitx5.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>
#include <string>
#include <vector>

#include "platform/testsupport/qt/PrivateBus.h"

namespace farvox::voice::testing {

class Fcitx5StandIn {
  public:
    // Starts the bus and the controller; check isRunning() afterwards.
    Fcitx5StandIn() {
        // The mock needs a running bus, so it is started only if the bus came up. On either
        // failure no method is registered and running_ stays false.
        if (!bus_.start() ||
            !bus_.startMock(mock_, {kService, QStringLiteral("/controller"), kInterface},
                            kService)) {
            return;
        }
        addMethod(kInterface, "CurrentInputMethod", "", "s", "ret = self.fx_current");
        // An unknown name or a refusal changes nothing and still returns normally, so a caller
        // notices it only by asking for the current method again.
        addMethod(kInterface, "SetCurrentIM", "s", "",
                  "if args[0] in self.fx_enabled and not self.fx_refuse:\n"
                  "    self.fx_current = args[0]");
        addMethod(kInterface, "CurrentInputMethodGroup", "", "s", "ret = 'Default'");
        // The group name passed in is not looked at; whichever is asked for, the enabled methods
        // come back, each paired with 'us'.
        addMethod(kInterface, "InputMethodGroupInfo", "s", "sa(ss)",
                  "items = []\n"
                  "for name in self.fx_enabled:\n"
                  "    items.append((name, 'us'))\n"
                  "ret = ('us', items)");
        // Takes the group's new input methods, the installed ones among them only.
        addMethod(kInterface, "SetInputMethodGroupInfo", "ssa(ss)", "",
                  "known = self.fx_enabled + self.fx_installed\n"
                  "names = []\n"
                  "for item in args[2]:\n"
                  "    if str(item[0]) in known:\n"
                  "        names.append(str(item[0]))\n"
                  "if not self.fx_refuse:\n"
                  "    self.fx_enabled = names");
        // Only the installed list is returned; an enabled method appears here only when the test
        // puts it in that list too.
        addMethod(kInterface, "AvailableInputMethods", "", "a(ssssssb)",
                  "ret = []\n"
                  "for name in self.fx_installed:\n"
                  "    ret.append((name, name, name, '', '', 'zh_CN', False))");
        addMethod(kControl, "SetState", "asassb", "",
                  "self.fx_enabled = list(args[0])\n"
                  "self.fx_installed = list(args[1])\n"
                  "self.fx_current = args[2]\n"
                  "self.fx_refuse = args[3]");
        running_ = true;
    }

    // Members go away only after this body, so the mock is stopped while the bus it is connected
    // to still exists.
    ~Fcitx5StandIn() { testsupport::PrivateBus::stop(mock_); }

    bool isRunning() const { return running_; }
    std::string address() const { return bus_.address().toStdString(); }

    // The enabled input methods (the current group), the installed ones besides them, the
    // current one, and whether switching (and changing the group) is refused.
    void setState(const QStringList& enabled, const QStringList& installed, const QString& current,
                  bool refuseSwitch = false) {
        call(kControl, "SetState", {enabled, installed, current, refuseSwitch});
    }
    // Switches as the user does with the framework's own switcher.
    void userSwitchesTo(const QString& name) { call(kInterface, "SetCurrentIM", {name}); }
    QString current() {
        const auto reply = call(kInterface, "CurrentInputMethod", {});
        return reply.arguments().value(0).toString();
    }

  private:
    static inline const QString kService = QStringLiteral("org.fcitx.Fcitx5");
    static inline const QString kInterface = QStringLiteral("org.fcitx.Fcitx.Controller1");
    static inline const QString kControl = QStringLiteral("org.farvox.Fcitx5StandIn");

    // Blocks for up to ten seconds. An error reply fails the running test without ending it, and
    // is returned to the caller all the same.
    QDBusMessage call(const QString& interface, const char* method, const QVariantList& arguments) {
        auto message = QDBusMessage::createMethodCall(kService, QStringLiteral("/controller"),
                                                      interface, QString::fromLatin1(method));
        message.setArguments(arguments);
        const auto reply = bus_.bus().call(message, QDBus::Block, 10000);
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage)
            << method << ": " << reply.errorMessage().toStdString();
        return reply;
    }
    void addMethod(const QString& interface, const char* name, const char* in, const char* out,
                   const char* code) {
        auto message = QDBusMessage::createMethodCall(kService, QStringLiteral("/controller"),
                                                      QStringLiteral("org.freedesktop.DBus.Mock"),
                                                      QStringLiteral("AddMethod"));
        // The two signatures tell the mock how to unpack the call and pack the reply; the Python
        // body finds its inputs in args and leaves its result in ret.
        message.setArguments({interface, QString::fromLatin1(name), QString::fromLatin1(in),
                              QString::fromLatin1(out), QString::fromLatin1(code)});
        const auto reply = bus_.bus().call(message, QDBus::Block, 10000);
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage)
            << name << ": " << reply.errorMessage().toStdString();
    }

    testsupport::PrivateBus bus_;
    QProcess mock_;
    bool running_ = false;
};

}  // namespace farvox::voice::testing

/*
 * Answers questions about the running process itself: which arguments it was started with, which
 * README belongs to its binary, which name the desktop should show. The answers come from Linux's
 * /proc and from Qt, and nothing is cached here.
 */
#include "app/shell/ProgramSupport.h"

#include <QGuiApplication>
#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <fstream>

#include "app/foundation/AppLinks.h"
#include "app/foundation/ButtonAction.h"

#ifndef FARVOX_RC003_VOICE_EXTENSION_TEST
#define FARVOX_RC003_VOICE_EXTENSION_TEST 0
#endif

namespace farvox::shell {

bool isRC003VoiceExtensionTestEnabled(const std::vector<std::string>& arguments) {
    if (std::find(arguments.begin(), arguments.end(), "--rc003-voice-extension-test") !=
        arguments.end()) {
        return true;
    }
    return FARVOX_RC003_VOICE_EXTENSION_TEST != 0;
}

void setUpApplicationIdentity() {
    QGuiApplication::setApplicationName(QStringLiteral("Farvox"));
    QGuiApplication::setDesktopFileName(
        QString::fromUtf8(foundation::kOwnApplicationIdentifier.data(),
                          static_cast<qsizetype>(foundation::kOwnApplicationIdentifier.size())));
}

std::optional<std::filesystem::path> installedReadme() {
    // With the error_code overload a failed read yields nullopt instead of throwing.
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::nullopt : foundation::readmeBesideProgram(program);
}

std::string fileURL(const std::filesystem::path& file) {
    return QUrl::fromLocalFile(QString::fromStdString(file.string()))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

std::vector<std::string> currentArguments() {
    std::vector<std::string> arguments;
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string argument;
    // The kernel ends each argument with a NUL, so "a\0b\0" gives two strings and an empty
    // argument stays as an empty string. An unreadable file gives an empty vector.
    while (std::getline(file, argument, '\0')) {
        arguments.push_back(argument);
    }
    return arguments;
}

std::string currentSystemLocaleIdentifier() {
    return QLocale::system().name().toStdString();
}

}  // namespace farvox::shell

#include "app/shell/ProgramSupport.h"

#include <QLocale>
#include <algorithm>
#include <fstream>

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

std::vector<std::string> currentArguments() {
    std::vector<std::string> arguments;
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(file, argument, '\0')) {
        arguments.push_back(argument);
    }
    return arguments;
}

std::string currentSystemLocaleIdentifier() {
    return QLocale::system().name().toStdString();
}

}  // namespace farvox::shell

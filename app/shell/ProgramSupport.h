#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/history/TranscriptArchiveStore.h"

namespace farvox::shell {

// A transcript archive over its default folder, with the user's Trash and the runtime log.
std::unique_ptr<history::TranscriptArchiveStore> makeTranscriptArchiveStore();

// True when an argument (the program path included) is exactly "--rc003-voice-extension-test",
// else when the build switched the test mode on.
bool isRC003VoiceExtensionTestEnabled(const std::vector<std::string>& arguments);

// This process's arguments, the program path first.
std::vector<std::string> currentArguments();

// The system's locale identifier ("zh_CN", "en_US"), from the environment.
std::string currentSystemLocaleIdentifier();

}  // namespace farvox::shell

/*
 * Answers the connection, audio and HID status questions of the core model with one shared
 * message, whatever the state of the objects it was given. The constructor only stores its
 * arguments.
 */
#include "app/shell/StandIns.h"

namespace farvox::shell {

namespace {
// This is a localization key without arguments and not finished text, so the wording is settled
// where the key is looked up, in the language in use there.
const foundation::LocalizedMessage kNotBuiltYet{"shell.placeholder.not_built_yet", {}};
}

StandInCoreModel::StandInCoreModel(foundation::AppSettings& settings, AIFeature& privateFeature,
                                   MacroFeature& macroFeature,
                                   foundation::LoginItemService& loginItemService,
                                   history::TranscriptArchiveStore& transcripts,
                                   bool rc003VoiceExtensionTest,
                                   history::RecordingAssetStore& recordings)
    : settings_(settings),
      privateFeature_(privateFeature),
      macroFeature_(macroFeature),
      loginItemService_(loginItemService),
      transcripts_(transcripts),
      rc003_(rc003VoiceExtensionTest),
      recordings_(recordings) {}

foundation::LocalizedMessage StandInCoreModel::connectionStatus() const {
    return kNotBuiltYet;
}
foundation::LocalizedMessage StandInCoreModel::audioStatus() const {
    return kNotBuiltYet;
}
foundation::LocalizedMessage StandInCoreModel::hidStatus() const {
    return kNotBuiltYet;
}

}  // namespace farvox::shell

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace farvox::desktop {

// The desktop's input methods (keyboard layouts and input-method engines) as input sources
// with identifiers. An engine that the user named for an identifier of the stored settings
// ("com.tencent.inputmethod.wetype.pinyin") appears under that identifier; every other engine
// under its own name. An identifier no engine stands for is never found. Synchronous; each
// call asks the input-method framework anew. Without a framework there is no source at all.
// Used from one thread at a time (the main thread).
class InputSourceService {
  public:
    virtual ~InputSourceService() = default;

    // The identifiers of the enabled sources in the framework's order; with
    // `includeAllInstalled` also those installed but not enabled.
    virtual std::vector<std::string> inputSourceIDs(bool includeAllInstalled) = 0;
    // The source that is current; none when it cannot be read.
    virtual std::optional<std::string> currentInputSourceID() = 0;
    // Makes the source current; false when the framework refused or did not switch.
    virtual bool selectInputSource(const std::string& identifier) = 0;
    // Adds an installed source to the enabled ones (true when it is enabled already); false when
    // the framework refused or the source is not installed.
    virtual bool enableInputSource(const std::string& identifier) = 0;
};

}  // namespace farvox::desktop

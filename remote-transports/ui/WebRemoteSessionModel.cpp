/*
 * Looks up a key's text and formats it with one argument; without a resolver the key itself
 * becomes the format.
 */
#include "remote-transports/ui/WebRemoteSessionModel.h"

#include "app/foundation/LocalizationStore.h"

namespace farvox::transports::ui {

std::string WebRemoteSessionLocalization::formattedText(std::string_view key,
                                                        const std::string& argument) const {
    return foundation::formatLocalized(text(key), {argument});
}

}  // namespace farvox::transports::ui

/*
 * Settles which relay address the web remote dials and whether it may be dialled. The caller hands
 * a map, such as the one built from the process environment, to the selection step, which picks
 * one source and passes its text to the validator. The result pairs the accepted address with a
 * status that tells a refused environment value from a refused shipped one.
 */
#include "remote-transports/WebRemoteConfiguration.h"

#include <QString>
#include <QUrl>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

#ifndef FARVOX_WEB_RELAY_URL
#define FARVOX_WEB_RELAY_URL ""
#endif

namespace farvox::transports {

std::string_view WebRemoteConfiguration::shippedRelayURL() {
    return FARVOX_WEB_RELAY_URL;
}

WebRelaySetting WebRemoteConfiguration::relay(const std::map<std::string, std::string>& environment,
                                              std::string_view shipped) {
    using A = foundation::WebRelayAvailability;
    const auto judged = [](std::string_view text, A refusal) {
        auto url = validatedRelayURL(text);
        const A availability = url ? A::configured : refusal;
        return WebRelaySetting{std::move(url), availability};
    };
    if (const auto it = environment.find(std::string(environmentKey)); it != environment.end()) {
        return judged(it->second, A::environmentRefused);
    }
    if (shipped.empty()) {
        return {std::nullopt, A::notSet};
    }
    return judged(shipped, A::shippedRefused);
}

std::optional<std::string> WebRemoteConfiguration::validatedRelayURL(std::string_view text) {
    const QString trimmed =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    // A text without a scheme, such as "example.com/ws", is relative and stops here, so the scheme
    // cut further down always finds its colon.
    if (!url.isValid() || url.isRelative()) {
        return std::nullopt;
    }
    if (url.path(QUrl::FullyEncoded) != QStringLiteral("/ws")) {
        return std::nullopt;
    }
    if (url.hasQuery() || url.hasFragment()) {
        return std::nullopt;
    }
    const QString host = url.host(QUrl::FullyDecoded);
    if (host.isEmpty()) {
        return std::nullopt;
    }
    // The scheme exactly as written: the parser would lower-case it.
    const QString scheme = trimmed.left(trimmed.indexOf(QLatin1Char(':')));
    if (scheme == QStringLiteral("ws")) {
        if (host != QStringLiteral("127.0.0.1") && host != QStringLiteral("localhost") &&
            host != QStringLiteral("::1")) {
            return std::nullopt;
        }
    } else if (scheme != QStringLiteral("wss")) {
        return std::nullopt;
    }
    return trimmed.toStdString();
}

std::map<std::string, std::string> processEnvironmentMap() {
    std::map<std::string, std::string> environment;
    // Splits at the first '=', so "A=b=c" gives A the value "b=c"; for a repeated name the first
    // entry stays, because emplace does not overwrite.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    return environment;
}

}  // namespace farvox::transports

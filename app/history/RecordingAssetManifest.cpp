/*
 * Converts a recording's manifest to JSON and back, and gives the store's errors their text. Both
 * directions spell out the same keys, so a key renamed in one must be renamed in the other, and
 * manifests already written would still carry the old name. Absent optional values are left out
 * when writing and come back as empty when reading; the remaining keys are read as required.
 */
#include "app/history/RecordingAssetManifest.h"

#include "app/foundation/JsonDecoding.h"
#include "platform/core/Json.h"

namespace farvox::history {

using core::Json;
namespace fj = foundation::json;

void to_json(Json& json, const RecordingAssetManifest& manifest) {
    // Starts from an empty object, so that nothing of an earlier value in json remains.
    json = Json::object();
    json["schemaVersion"] = manifest.schemaVersion;
    json["id"] = manifest.id;
    json["sessionID"] = manifest.sessionID;
    json["startedAt"] = manifest.startedAt;
    json["endedAt"] = manifest.endedAt;
    json["localDateKey"] = manifest.localDateKey;
    json["timeZoneIdentifier"] = manifest.timeZoneIdentifier;
    json["source"] = manifest.source;
    // The three application fields are tested one by one, so a manifest can carry a name without a
    // bundle identifier; an absent one leaves no key, not a null.
    if (manifest.applicationKey) {
        json["applicationKey"] = *manifest.applicationKey;
    }
    if (manifest.applicationName) {
        json["applicationName"] = *manifest.applicationName;
    }
    if (manifest.bundleIdentifier) {
        json["bundleIdentifier"] = *manifest.bundleIdentifier;
    }
    json["relativeMediaPath"] = manifest.relativeMediaPath;
    json["durationMilliseconds"] = manifest.durationMilliseconds;
    json["byteCount"] = manifest.byteCount;
    json["sha256"] = manifest.sha256;
    json["format"] = manifest.format;
}

namespace {

std::string readText(const Json& object, std::string_view key) {
    return fj::readString(fj::requireMember(object, key), key);
}

std::optional<std::string> readOptionalText(const Json& object, std::string_view key) {
    // A null pointer means no value. A member that is there goes through readString like a
    // required one, so its type is not ignored for being optional.
    if (const Json* member = fj::optionalMember(object, key)) {
        return fj::readString(*member, key);
    }
    return std::nullopt;
}

}  // namespace

void from_json(const Json& json, RecordingAssetManifest& manifest) {
    const Json& object = fj::requireObject(json, "RecordingAssetManifest");
    // Decoded into a local and moved over at the end: an exception on the way leaves the caller's
    // manifest as it was.
    RecordingAssetManifest decoded;
    const auto schemaVersion =
        fj::readInteger(fj::requireMember(object, "schemaVersion"), "schemaVersion");
    // Must come before the narrowing cast: 2147483648 does not fit a 32-bit int and would turn
    // into -2147483648. Only the range is tested, not whether the version is a known one.
    if (schemaVersion < INT32_MIN || schemaVersion > INT32_MAX) {
        throw foundation::DecodingError("schemaVersion: out of range");
    }
    decoded.schemaVersion = static_cast<int>(schemaVersion);
    decoded.id = fj::readUuid(fj::requireMember(object, "id"), "id");
    decoded.sessionID = fj::readUuid(fj::requireMember(object, "sessionID"), "sessionID");
    decoded.startedAt = fj::readDouble(fj::requireMember(object, "startedAt"), "startedAt");
    decoded.endedAt = fj::readDouble(fj::requireMember(object, "endedAt"), "endedAt");
    decoded.localDateKey = readText(object, "localDateKey");
    decoded.timeZoneIdentifier = readText(object, "timeZoneIdentifier");
    // The enum brings its own conversion through get, so how an unfamiliar source is treated is
    // decided there.
    decoded.source = fj::requireMember(object, "source").get<foundation::UsageEventSource>();
    decoded.applicationKey = readOptionalText(object, "applicationKey");
    decoded.applicationName = readOptionalText(object, "applicationName");
    decoded.bundleIdentifier = readOptionalText(object, "bundleIdentifier");
    decoded.relativeMediaPath = readText(object, "relativeMediaPath");
    decoded.durationMilliseconds =
        fj::readInteger(fj::requireMember(object, "durationMilliseconds"), "durationMilliseconds");
    decoded.byteCount = fj::readInteger(fj::requireMember(object, "byteCount"), "byteCount");
    decoded.sha256 = readText(object, "sha256");
    decoded.format = readText(object, "format");
    manifest = std::move(decoded);
}

namespace {
const char* describe(RecordingAssetStoreError::Code code) {
    // Without a default case the compiler can warn when a new code has no text. The return after
    // the switch covers a value outside the enumerators.
    switch (code) {
        case RecordingAssetStoreError::Code::invalidAsset:
            return "invalid recording asset";
        case RecordingAssetStoreError::Code::unsupportedFormat:
            return "unsupported recording format";
        case RecordingAssetStoreError::Code::missingAsset:
            return "missing recording asset";
        case RecordingAssetStoreError::Code::unsafePath:
            return "unsafe recording path";
    }
    return "recording asset error";
}
}  // namespace

// describe gets the parameter, not code_, because the base class is built before the member is
// set.
RecordingAssetStoreError::RecordingAssetStoreError(Code code)
    : std::runtime_error(describe(code)), code_(code) {}

}  // namespace farvox::history

/*
 * Reads and writes a macro document, refusing anything that does not pass each stage. Decoding
 * goes from the size limit through parsing, the root type and the unknown-field check to building
 * the definition and validating it, and the first stage to fail decides the error. Encoding
 * validates with the same validator before it writes. The error makers fill the fields of their
 * kind and compose the message at once, so what() only returns stored text.
 */
#include "macro-platform/MacroCodec.h"

#include <algorithm>

#include "platform/core/Json.h"

namespace farvox::macro {

using Json = nlohmann::json;

MacroCodecError MacroCodecError::fileTooLarge(std::int64_t maximumBytes) {
    MacroCodecError error(Kind::fileTooLarge);
    error.maximumBytes_ = maximumBytes;
    error.description_ = "宏文件超过 " + std::to_string(maximumBytes) + " 字节上限";
    return error;
}

// The message is composed before path and field are moved away; the other order would build it
// from moved-from strings.
MacroCodecError MacroCodecError::unknownField(std::string path, std::string field) {
    MacroCodecError error(Kind::unknownField);
    error.description_ = path + " 包含未知字段 " + field;
    error.path_ = std::move(path);
    error.field_ = std::move(field);
    return error;
}

MacroCodecError MacroCodecError::decodingFailed(std::string description) {
    MacroCodecError error(Kind::decodingFailed);
    error.description_ = "宏文件解码失败：" + description;
    error.detail_ = std::move(description);
    return error;
}

// Puts one issue on each line, with no newline after the last, and then takes over the list so
// callers can inspect the issues one by one.
MacroCodecError MacroCodecError::validationFailed(std::vector<MacroValidationIssue> issues) {
    MacroCodecError error(Kind::validationFailed);
    for (std::size_t i = 0; i < issues.size(); ++i) {
        if (i > 0) {
            error.description_ += "\n";
        }
        error.description_ += issues[i].description();
    }
    error.issues_ = std::move(issues);
    return error;
}

MacroCodecError MacroCodecError::invalidJSON() {
    MacroCodecError error(Kind::invalidJSON);
    error.description_ = "宏文件不是有效 JSON";
    return error;
}

MacroCodecError MacroCodecError::invalidRoot() {
    MacroCodecError error(Kind::invalidRoot);
    error.description_ = "宏文件根节点必须是对象";
    return error;
}

MacroCodecError MacroCodecError::invalidParameters() {
    MacroCodecError error(Kind::invalidParameters);
    error.description_ = "步骤 parameters 必须是对象";
    return error;
}

// Leaves out description_, since each maker derives it from the kind and the fields compared here.
bool operator==(const MacroCodecError& a, const MacroCodecError& b) {
    return a.kind_ == b.kind_ && a.maximumBytes_ == b.maximumBytes_ && a.path_ == b.path_ &&
           a.field_ == b.field_ && a.detail_ == b.detail_ && a.issues_ == b.issues_;
}

// Checks one level only and stops at the first unknown key. The JSON object iterates in sorted key
// order, so with unknown "b" and "a" the error names "a", wherever they stand in the text.
void MacroCodec::rejectUnknownKeys(const Json& object,
                                   std::initializer_list<std::string_view> allowed,
                                   const std::string& path) {
    for (const auto& [key, value] : object.items()) {
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
            throw MacroCodecError::unknownField(path, key);
        }
    }
}

void MacroCodec::rejectUnknownFields(const Json& root) {
    rejectUnknownKeys(
        root, {"schemaVersion", "macroID", "version", "name", "summary", "scope", "steps"}, "$");
    // A scope that is absent or not an object is passed over here, as this function is concerned
    // with key names.
    if (const auto scope = root.find("scope"); scope != root.end() && scope->is_object()) {
        rejectUnknownKeys(*scope, {"kind", "bundleIdentifiers"}, "$.scope");
    }
    const auto steps = root.find("steps");
    if (steps == root.end() || !steps->is_array()) {
        return;
    }
    for (std::size_t i = 0; i < steps->size(); ++i) {
        const Json& step = (*steps)[i];
        if (!step.is_object()) {
            continue;
        }
        const std::string path = "$.steps[" + std::to_string(i) + "]";
        rejectUnknownKeys(step, {"stepID", "action", "timeoutMilliseconds", "parameters"}, path);
        const auto parameters = step.find("parameters");
        // Unlike the other shape mismatches here, missing or non-object parameters are an error at
        // once, even for an action that would need none.
        if (parameters == step.end() || !parameters->is_object()) {
            throw MacroCodecError::invalidParameters();
        }
        // The list covers all actions together, so a key that belongs to another action passes
        // this check. For the third step the reported path is "$.steps[2].parameters".
        rejectUnknownKeys(*parameters,
                          {"bundleIdentifier", "urlString", "state", "localProfileKey", "modifiers",
                           "key", "shortcutProfileKey", "shortcutIdentifier", "shortcutName",
                           "nestedMacroID", "nestedMacroName", "builtInAction"},
                          path + ".parameters");
    }
}

MacroDefinition MacroCodec::decode(std::string_view bytes) const {
    if (bytes.size() > maximumDocumentBytes) {
        throw MacroCodecError::fileTooLarge(static_cast<std::int64_t>(maximumDocumentBytes));
    }
    const std::optional<Json> parsed = core::parseJson(bytes);
    // Arrays are let through so that [] is reported as invalidRoot, while a bare value such as 42
    // counts as invalidJSON.
    if (!parsed || !(parsed->is_object() || parsed->is_array())) {
        throw MacroCodecError::invalidJSON();
    }
    const Json& root = *parsed;
    if (!root.is_object()) {
        throw MacroCodecError::invalidRoot();
    }
    // Must look at the raw JSON, because a MacroDefinition no longer shows which extra keys the
    // document had.
    rejectUnknownFields(root);
    MacroDefinition definition;
    try {
        definition = decodeMacroDefinition(root);
    } catch (const MacroDecodingError& error) {
        throw MacroCodecError::decodingFailed(error.what());
    }
    auto report = MacroValidator().validate(definition);
    if (!report.isValid()) {
        throw MacroCodecError::validationFailed(std::move(report.issues));
    }
    return definition;
}

std::string MacroCodec::encode(const MacroDefinition& definition) const {
    auto report = MacroValidator().validate(definition);
    if (!report.isValid()) {
        throw MacroCodecError::validationFailed(std::move(report.issues));
    }
    return core::toPrettyJson(Json(definition));
}

}  // namespace farvox::macro

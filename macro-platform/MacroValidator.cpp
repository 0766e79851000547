/*
 * Checks a macro definition against the schema's rules and collects what is wrong as issues, each
 * with a path, a message and a severity. The validator walks the top-level fields, then the scope,
 * then the steps; each step goes on to the rules for its action's parameters. A failed check does
 * not end the walk, so one report can show many problems at once. The identifier and web address
 * checks are plain yes-or-no functions without state, and the walk turns their answers into
 * issues. The list of issues and the set of step IDs seen so far are passed down by reference and
 * live for one validation.
 */
#include "macro-platform/MacroValidator.h"

#include <set>

#include "macro-platform/MacroText.h"
#include "platform/core/Json.h"

namespace farvox::macro {

using Json = nlohmann::json;
using Issues = std::vector<MacroValidationIssue>;

std::string MacroValidationIssue::description() const {
    return std::string(rawValue(severity)) + ": " + path + ": " + message;
}

void to_json(Json& json, MacroValidationIssue::Severity severity) {
    core::rawValueToJson(json, severity);
}

// Text that names no severity throws with "$", the root of the value, as its path, and leaves the
// target unchanged. JSON that is not a string already throws in get().
void from_json(const Json& json, MacroValidationIssue::Severity& severity) {
    const auto text = json.get<std::string>();
    const auto value = fromRawValue<MacroValidationIssue::Severity>(text);
    if (!value) {
        throw MacroDecodingError("$", "无效的取值 " + text);
    }
    severity = *value;
}

void to_json(Json& json, const MacroValidationIssue& issue) {
    json = Json{{"path", issue.path}, {"message", issue.message}, {"severity", issue.severity}};
}

// All three keys are required, since at() throws on a missing one. The fields are assigned in
// turn, so a throw can leave the issue partly filled.
void from_json(const Json& json, MacroValidationIssue& issue) {
    issue.path = json.at("path").get<std::string>();
    issue.message = json.at("message").get<std::string>();
    issue.severity = json.at("severity").get<MacroValidationIssue::Severity>();
}

// Only errors count: an empty report is valid, and so is one whose issues all have another
// severity.
bool MacroValidationReport::isValid() const {
    for (const auto& issue : issues) {
        if (issue.severity == MacroValidationIssue::Severity::error) {
            return false;
        }
    }
    return true;
}

// Each pattern is ASCII-only, so a value longer in bytes than the pattern's bound cannot match;
// checking that first keeps the regular-expression engine away from huge inputs.
bool isStableIdentifier(std::string_view text) {
    // The pattern's 7 to 127 further characters plus the leading one give the same 8 to 128 as the
    // byte bounds.
    return text.size() >= 8 && text.size() <= 128 &&
           text::matchesWhole("^[A-Za-z0-9][A-Za-z0-9._-]{7,127}$", text);
}

// Same alphabet as a stable identifier, but a single character is enough.
bool isLocalKey(std::string_view text) {
    return !text.empty() && text.size() <= 128 &&
           text::matchesWhole("^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$", text);
}

// An application is named by its desktop-file ID: dot-separated labels of letters, digits, "_"
// and "-", also a single label ("xterm"). Every reverse-domain identifier passes as well.
bool isBundleIdentifier(std::string_view text) {
    // The upper bound of 200 comes from the size check alone, as the pattern sets none. A dot must
    // be followed by the start of another label, so "a..b", ".a" and "a." fail, and so does a
    // label that begins with "-".
    return !text.empty() && text.size() <= 200 &&
           text::matchesWhole("^[A-Za-z0-9_][A-Za-z0-9_-]*(\\.[A-Za-z0-9_][A-Za-z0-9_-]*)*$", text);
}

// Exactly three numbers, without leading zeros or suffixes: "1.0.0" and "0.10.2" pass, "01.0.0"
// and "1.0.0-beta" do not.
bool isSemanticVersion(std::string_view text) {
    return text::matchesWhole("^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$", text);
}

bool isStepIdentifier(std::string_view text) {
    // As with the application identifier, the limit of 80 is held by the size check and not by the
    // pattern.
    return !text.empty() && text.size() <= 80 &&
           text::matchesWhole("^[A-Za-z0-9][A-Za-z0-9._-]*$", text);
}

namespace {

bool isAsciiAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Characters RFC 3986 admits in a URI reference (percent signs are checked separately).
bool isUriCharacter(char c) {
    if (isAsciiAlpha(c) || isAsciiDigit(c)) {
        return true;
    }
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

// Takes the address apart by hand and gives up at the first broken rule: overall size and
// characters, then scheme, authority, host and port, and last the path, query and fragment. The
// order matters, because later steps rely on earlier ones: the text is known to be non-empty
// before its first character is read, and to be plain ASCII before it is split.
bool isSafeWebAddress(std::string_view url) {
    // The byte bound comes before the costlier cluster count and keeps huge inputs away from it.
    // Non-ASCII text is refused further down, so an accepted address has at most 2048 bytes.
    if (url.empty() || url.size() > 2048 * 4 || text::graphemeCount(url) > 2048 ||
        text::hasControlCharacters(url)) {
        return false;
    }
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (!isUriCharacter(c)) {
            return false;
        }
        // Both digits must lie inside the text. A closing "%4" has i + 2 equal to the size and is
        // refused before url[i + 2] could be read out of range; "%41" passes.
        if (c == '%' && (i + 2 >= url.size() || !isHex(url[i + 1]) || !isHex(url[i + 2]))) {
            return false;
        }
    }
    // scheme ":" "//" authority path-abempty [ "?" query ] [ "#" fragment ]
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAsciiAlpha(url[0])) {
        return false;
    }
    const std::string_view scheme = url.substr(0, colon);
    for (char c : scheme) {
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    // Schemes ignore case, so "HTTPS" is accepted as well.
    const std::string lowerScheme = asciiLower(scheme);
    if (lowerScheme != "http" && lowerScheme != "https") {
        return false;
    }
    std::string_view rest = url.substr(colon + 1);
    // Refuses a scheme followed directly by a path or a host name. substr clamps its length, so a
    // rest shorter than two characters is simply unequal.
    if (rest.substr(0, 2) != "//") {
        return false;
    }
    rest.remove_prefix(2);
    // The authority ends at the first of these characters, or at the end of the text, in which
    // case the tail stays empty. An "@" in the path or query is therefore in the tail and does not
    // trip the user-name check.
    const auto authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view tail =
        authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
    if (authority.find('@') != std::string_view::npos) {
        return false;  // a user name, with or without a password
    }
    std::string_view host;
    std::string_view port;
    // A bracketed host holds colons of its own, so the closing bracket has to be found before a
    // port can be looked for.
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        // A close at index 1 means "[]", a host with nothing in it.
        if (close == std::string_view::npos || close == 1) {
            return false;
        }
        host = authority.substr(0, close + 1);
        for (char c : authority.substr(1, close - 1)) {
            if (!isHex(c) && c != ':' && c != '.' && c != 'v' && c != 'V') {
                return false;
            }
        }
        // Only nothing or ":" with a port may follow the bracket.
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                return false;
            }
            port = after.substr(1);
        }
    } else {
        // The first colon splits host from port. With a second one, as in "a:1:2", the port
        // becomes "1:2" and fails the digit check below.
        const auto portColon = authority.find(':');
        host = authority.substr(0, portColon);
        if (portColon != std::string_view::npos) {
            port = authority.substr(portColon + 1);
        }
        if (host.find_first_of("[]") != std::string_view::npos) {
            return false;
        }
    }
    // Catches an empty authority as well as one that is only a port, such as ":80".
    if (host.empty()) {
        return false;
    }
    // An empty port passes, whether the colon is absent or has nothing after it.
    for (char c : port) {
        if (!isAsciiDigit(c)) {
            return false;
        }
    }
    // After the authority: brackets are not allowed, and a fragment holds no second "#".
    if (tail.find_first_of("[]") != std::string_view::npos) {
        return false;
    }
    const auto hash = tail.find('#');
    if (hash != std::string_view::npos && tail.find('#', hash + 1) != std::string_view::npos) {
        return false;
    }
    return true;
}

namespace {

// Gives each optional parameter a value, so that the parameters an action accepts can be held in a
// set and compared with those present.
enum class ParameterField {
    bundleIdentifier,
    urlString,
    state,
    localProfileKey,
    modifiers,
    key,
    shortcutProfileKey,
    shortcutIdentifier,
    shortcutName,
    nestedMacroID,
    nestedMacroName,
    builtInAction,
};

// Must list every enumerator: a field left out here would not be reported when it is given to an
// action that has no use for it.
constexpr ParameterField kAllFields[] = {ParameterField::bundleIdentifier,
                                         ParameterField::urlString,
                                         ParameterField::state,
                                         ParameterField::localProfileKey,
                                         ParameterField::modifiers,
                                         ParameterField::key,
                                         ParameterField::shortcutProfileKey,
                                         ParameterField::shortcutIdentifier,
                                         ParameterField::shortcutName,
                                         ParameterField::nestedMacroID,
                                         ParameterField::nestedMacroName,
                                         ParameterField::builtInAction};

// These names end up in the message about parameters that do not apply.
const char* fieldName(ParameterField field) {
    switch (field) {
        case ParameterField::bundleIdentifier:
            return "bundleIdentifier";
        case ParameterField::urlString:
            return "urlString";
        case ParameterField::state:
            return "state";
        case ParameterField::localProfileKey:
            return "localProfileKey";
        case ParameterField::modifiers:
            return "modifiers";
        case ParameterField::key:
            return "key";
        case ParameterField::shortcutProfileKey:
            return "shortcutProfileKey";
        case ParameterField::shortcutIdentifier:
            return "shortcutIdentifier";
        case ParameterField::shortcutName:
            return "shortcutName";
        case ParameterField::nestedMacroID:
            return "nestedMacroID";
        case ParameterField::nestedMacroName:
            return "nestedMacroName";
        case ParameterField::builtInAction:
            return "builtInAction";
    }
    return "";
}

// Presence means that the optional holds something, so an empty string or an empty list still
// counts as given.
bool isPresent(const MacroParameters& p, ParameterField field) {
    switch (field) {
        case ParameterField::bundleIdentifier:
            return p.bundleIdentifier.has_value();
        case ParameterField::urlString:
            return p.urlString.has_value();
        case ParameterField::state:
            return p.state.has_value();
        case ParameterField::localProfileKey:
            return p.localProfileKey.has_value();
        case ParameterField::modifiers:
            return p.modifiers.has_value();
        case ParameterField::key:
            return p.key.has_value();
        case ParameterField::shortcutProfileKey:
            return p.shortcutProfileKey.has_value();
        case ParameterField::shortcutIdentifier:
            return p.shortcutIdentifier.has_value();
        case ParameterField::shortcutName:
            return p.shortcutName.has_value();
        case ParameterField::nestedMacroID:
            return p.nestedMacroID.has_value();
        case ParameterField::nestedMacroName:
            return p.nestedMacroName.has_value();
        case ParameterField::builtInAction:
            return p.builtInAction.has_value();
    }
    return false;
}

// Gives each issue the severity error, so a single call is enough to make the report invalid.
void add(Issues& issues, std::string path, std::string message) {
    issues.push_back({std::move(path), std::move(message), MacroValidationIssue::Severity::error});
}

// Present, not empty after trimming, at most `limit` characters untrimmed, no control characters.
bool isDisplayableText(const std::optional<std::string>& value, std::size_t limit) {
    return value && !text::trimmed(*value).empty() && text::graphemeCount(*value) <= limit &&
           !text::hasControlCharacters(*value);
}

// Ties the list to the kind of scope: an application scope needs 1 to 16 identifiers, any other
// kind must have none. Duplicates and malformed entries are looked for in both cases, so one list
// can yield several issues.
void validateScope(const MacroScope& scope, Issues& issues) {
    const std::string path = "scope.bundleIdentifiers";
    static const std::vector<std::string> none;
    // An absent list is read as an empty one, so the checks below need no separate case for it.
    const auto& identifiers = scope.bundleIdentifiers ? *scope.bundleIdentifiers : none;
    if (scope.kind == MacroScopeKind::application) {
        if (identifiers.empty() || identifiers.size() > 16) {
            add(issues, path, "App 范围必须包含 1–16 个 Bundle ID");
        }
    } else if (!identifiers.empty()) {
        add(issues, path, "全局范围不能指定 App");
    }
    std::set<std::string> seen;
    for (const auto& identifier : identifiers) {
        // The comparison is exact, so identifiers that differ only in case are distinct. One issue
        // covers all repeats.
        if (!seen.insert(identifier).second) {
            add(issues, path, "Bundle ID 不能重复");
            break;
        }
    }
    for (const auto& identifier : identifiers) {
        if (!isBundleIdentifier(identifier)) {
            add(issues, path, "无效 Bundle ID：" + identifier);
        }
    }
}

// Works in two passes. The switch checks what the action needs and records in `allowed` which
// parameters it may carry; the loop at the end reports whatever else is present. A new action must
// fill `allowed` too, or its own parameters are reported as not applicable.
void validateParameters(const MacroParameters& p, MacroAction action, const std::string& prefix,
                        Issues& issues) {
    const std::string paramPath = prefix + ".parameters";
    auto checkBundle = [&] {
        if (!p.bundleIdentifier || !isBundleIdentifier(*p.bundleIdentifier)) {
            add(issues, paramPath + ".bundleIdentifier", "必须指定有效 Bundle ID");
        }
    };
    std::set<ParameterField> allowed;
    switch (action) {
        case MacroAction::openApplication:
            checkBundle();
            allowed = {ParameterField::bundleIdentifier};
            break;
        case MacroAction::openURL:
            if (!p.urlString || !isSafeWebAddress(*p.urlString)) {
                add(issues, paramPath + ".urlString",
                    "必须指定不含账号密码的有效 http 或 https 网址");
            }
            allowed = {ParameterField::urlString};
            break;
        case MacroAction::waitForApplication:
            checkBundle();
            if (!p.state) {
                add(issues, paramPath + ".state", "必须指定等待状态");
            }
            allowed = {ParameterField::bundleIdentifier, ParameterField::state};
            break;
        case MacroAction::focusLearnedTarget:
            checkBundle();
            if (!p.localProfileKey || !isLocalKey(*p.localProfileKey)) {
                add(issues, paramPath + ".localProfileKey", "必须指定安全的本机学习配置键");
            }
            allowed = {ParameterField::bundleIdentifier, ParameterField::localProfileKey};
            break;
        case MacroAction::sendKeyboardShortcut: {
            // Either half is enough to count as the inline form. Modifiers without a key thus pass
            // the form check but fail the key check below.
            const bool inlineForm = p.modifiers.has_value() || p.key.has_value();
            const bool recordedForm = p.shortcutProfileKey.has_value();
            // Equal flags mean both forms or neither; each case is the same single issue.
            if (inlineForm == recordedForm) {
                add(issues, paramPath, "必须且只能选择内联快捷键或本机快捷键 Profile");
            }
            allowed = {ParameterField::modifiers, ParameterField::key};
            bool keyFailed = false;
            if (inlineForm) {
                // Unlike the displayable texts, a key is not trimmed first, so a single space is
                // accepted.
                if (!p.key || p.key->empty() || text::graphemeCount(*p.key) > 32 ||
                    text::hasControlCharacters(*p.key)) {
                    add(issues, paramPath + ".key", "必须指定长度不超过 32 的可显示按键");
                    keyFailed = true;
                } else if (p.modifiers) {
                    // Modifiers are optional; when given, the first repeat is reported and the
                    // rest are skipped.
                    std::set<KeyboardModifier> seen;
                    for (auto modifier : *p.modifiers) {
                        if (!seen.insert(modifier).second) {
                            add(issues, paramPath + ".modifiers", "修饰键不能重复");
                            break;
                        }
                    }
                }
            }
            // With both forms given and a good key, `allowed` switches to the recorded form, so
            // the loop below also reports the inline parameters. With a bad key it stays on the
            // inline form, and shortcutProfileKey is the one reported as not applicable.
            if (!keyFailed && recordedForm) {
                if (!isLocalKey(*p.shortcutProfileKey)) {
                    add(issues, paramPath + ".shortcutProfileKey", "本机快捷键 Profile 键无效");
                }
                allowed = {ParameterField::shortcutProfileKey};
            }
            break;
        }
        case MacroAction::runShortcut:
            // Identifier and name are checked independently, so both can be reported for one step.
            if (!isDisplayableText(p.shortcutIdentifier, 200)) {
                add(issues, paramPath + ".shortcutIdentifier",
                    "快捷指令 Identifier必须为 1–200 个可显示字符");
            }
            if (!isDisplayableText(p.shortcutName, 200)) {
                add(issues, paramPath + ".shortcutName", "快捷指令名称必须为 1–200 个可显示字符");
            }
            allowed = {ParameterField::shortcutIdentifier, ParameterField::shortcutName};
            break;
        case MacroAction::runMacro:
            if (!p.nestedMacroID || !isStableIdentifier(*p.nestedMacroID)) {
                // The name is looked at only once the ID is good, so a step gets at most one of
                // these two issues.
                add(issues, paramPath + ".nestedMacroID", "必须指定有效的组合动作 ID");
            } else if (!isDisplayableText(p.nestedMacroName, 80)) {
                add(issues, paramPath + ".nestedMacroName", "组合动作名称必须为 1–80 个可显示字符");
            }
            allowed = {ParameterField::nestedMacroID, ParameterField::nestedMacroName};
            break;
        case MacroAction::builtInAction:
            if (!p.builtInAction) {
                add(issues, paramPath + ".builtInAction", "必须指定内置动作");
            }
            allowed = {ParameterField::builtInAction};
            break;
    }
    // These issues carry the path of the parameters as a whole; the message names the field. They
    // follow the order of kAllFields.
    for (auto field : kAllFields) {
        if (isPresent(p, field) && !allowed.contains(field)) {
            add(issues, paramPath, std::string("动作包含不适用的参数 ") + fieldName(field));
        }
    }
}

// `stepIDs` is shared by all steps of one definition, which makes the result for a step depend on
// those before it.
void validateStep(const MacroStep& step, std::size_t index, const std::string& schemaVersion,
                  std::set<std::string>& stepIDs, Issues& issues) {
    const std::string prefix = "steps[" + std::to_string(index) + "]";
    // Malformed IDs are not put into the set: two steps with an empty ID give two format issues
    // and no duplicate issue.
    if (!isStepIdentifier(step.stepID)) {
        add(issues, prefix + ".stepID", "步骤 ID 必须为 1–80 位安全标识");
    } else if (!stepIDs.insert(step.stepID).second) {
        add(issues, prefix + ".stepID", "步骤 ID 不能重复");
    }
    // The two gates are built differently. This one refuses only under "0.1-draft", while runMacro
    // needs exactly "0.3-draft". An unsupported version therefore adds an action issue to a
    // runMacro step but none to an openURL step.
    if (schemaVersion == "0.1-draft" &&
        (step.action == MacroAction::runShortcut || step.action == MacroAction::openURL)) {
        add(issues, prefix + ".action", "此动作需要 0.2-draft Schema");
    }
    if (schemaVersion != "0.3-draft" && step.action == MacroAction::runMacro) {
        add(issues, prefix + ".action", "此动作需要 0.3-draft Schema");
    }
    // Steps that run a shortcut or another macro may take up to a minute, the others ten seconds.
    const std::int64_t limit =
        (step.action == MacroAction::runShortcut || step.action == MacroAction::runMacro) ? 60000
                                                                                          : 10000;
    const std::int64_t timeout = step.effectiveTimeoutMilliseconds();
    // Both ends are included: 100 passes and 99 does not; 10001 is too long for openURL but fine
    // for runMacro.
    if (timeout < 100 || timeout > limit) {
        add(issues, prefix + ".timeoutMilliseconds",
            "超时必须在 100–" + std::to_string(limit) + " 毫秒之间");
    }
    validateParameters(step.parameters, step.action, prefix, issues);
}

}  // namespace

// Adds issues in a fixed order, top-level fields before steps, and returns them all. The result
// depends on the definition alone, as the issues and the step IDs are local to the call.
MacroValidationReport MacroValidator::validate(const MacroDefinition& definition) const {
    Issues issues;
    if (!MacroSchema::supportedVersions().contains(definition.schemaVersion)) {
        add(issues, "schemaVersion", "不支持的 Schema 版本");
    }
    if (!isStableIdentifier(definition.macroID)) {
        add(issues, "macroID", "必须为 8–128 位安全稳定标识");
    }
    if (!isSemanticVersion(definition.version)) {
        add(issues, "version", "必须是语义版本，例如 1.0.0");
    }
    // Emptiness is judged after trimming, but length before it: 78 letters with four spaces around
    // them count as 82 and are refused.
    if (text::trimmed(definition.name).empty() || text::graphemeCount(definition.name) > 80) {
        add(issues, "name", "名称必须为 1–80 个字符");
    }
    // The summary is optional, and an empty one passes.
    if (definition.summary && text::graphemeCount(*definition.summary) > 300) {
        add(issues, "summary", "说明不能超过 300 个字符");
    }
    if (definition.scope) {
        validateScope(*definition.scope, issues);
    }
    // No steps at all is accepted. With more than 20, each step is still checked below.
    if (definition.steps.size() > 20) {
        add(issues, "steps", "步骤数量必须为 0–20");
    }
    std::set<std::string> stepIDs;
    for (std::size_t i = 0; i < definition.steps.size(); ++i) {
        validateStep(definition.steps[i], i, definition.schemaVersion, stepIDs, issues);
    }
    return MacroValidationReport{std::move(issues)};
}

}  // namespace farvox::macro

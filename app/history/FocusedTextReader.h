#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/history/RecordingAssetCoordinator.h"
#include "platform/desktop/AccessibilityReader.h"
#include "platform/desktop/ApplicationCatalog.h"
#include "platform/desktop/FocusedElement.h"

namespace farvox::history {

// One reading of the text field that has the keyboard focus.
struct TranscriptCaptureSnapshot {
    // The field's process and element (see desktop::FocusedElement::identity).
    std::string focusIdentity;
    // Without a desktop entry, the window class stands for the name and the desktop-file ID.
    std::string applicationName;
    std::string bundleIdentifier;
    std::string text;
    // The selection, or the caret as an empty one, in UTF-16 units; always inside the text.
    desktop::Utf16Range selection;
    // Whether text may be captured from the field at all (isSafeEditableDestination below).
    bool isSafeEditableDestination = false;

    friend bool operator==(const TranscriptCaptureSnapshot&,
                           const TranscriptCaptureSnapshot&) = default;
};

// Words that mark a field as secret or as no place for dictation (a search, a filter, settings),
// in lower case; a field whose descriptive texts contain one is never captured from.
inline constexpr std::array<std::string_view, 24> kTranscriptCaptureSensitiveTerms{
    "password", "passcode", "secret", "api key",     "apikey",   "token",       "credit card",
    "search",   "find",     "filter", "address bar", "settings", "preferences", "command palette",
    "密码",     "口令",     "密钥",   "令牌",        "信用卡",   "搜索",        "查找",
    "筛选",     "设置",     "偏好",
};

// The element's identifier, title, description, help and placeholder, those that are not
// empty, joined by single spaces.
std::string descriptiveText(const desktop::FocusedElement& element);

// A field may be captured from when it is enabled (or does not say), editable (or, when it does
// not say, has a text role), does not hide its contents, has a text role and no secure subrole,
// and no sensitive term occurs in its descriptive text, whatever the letter case.
bool isSafeEditableDestination(const desktop::FocusedElement& element);

// Reads the focused text field. No snapshot means that no readable text field has the focus
// right now; a snapshot that is not safe means that there is one but it must not be captured
// from. Changes nothing and logs nothing.
class FocusedTextReader {
  public:
    virtual ~FocusedTextReader() = default;
    virtual std::optional<TranscriptCaptureSnapshot> readFocusedTextSnapshot() = 0;
};

// Over the desktop's accessibility and its applications. A field is read only while its
// application owns the frontmost window, and only when it has a text and a selection or caret
// inside it; everything else gives no snapshot. Blocks for the length of the accessibility calls.
class DesktopFocusedTextReader final : public FocusedTextReader {
  public:
    DesktopFocusedTextReader(desktop::AccessibilityReader& accessibility,
                             desktop::ApplicationCatalog& applications);
    std::optional<TranscriptCaptureSnapshot> readFocusedTextSnapshot() override;

  private:
    desktop::AccessibilityReader& accessibility_;
    desktop::ApplicationCatalog& applications_;
};

// The snapshot of a focused element of the given application; none when the element has no text
// or no selection inside it.
std::optional<TranscriptCaptureSnapshot> makeTranscriptCaptureSnapshot(
    const desktop::FocusedElement& element, std::string applicationName,
    std::string bundleIdentifier);

// The name and desktop-file ID of the application that owns the frontmost window, both trimmed
// of white space, the name falling back to the ID; none when no window is in front, its
// application has no ID, or the ID is `excluded` (this application itself).
std::optional<RecordingApplication> frontmostBundleIdentifier(
    desktop::ApplicationCatalog& applications, const std::optional<std::string>& excluded);

// A reader whose answer the test sets; counts its readings.
class FakeFocusedTextReader final : public FocusedTextReader {
  public:
    std::optional<TranscriptCaptureSnapshot> readFocusedTextSnapshot() override {
        ++reads_;
        return current_;
    }
    void set(std::optional<TranscriptCaptureSnapshot> snapshot) { current_ = std::move(snapshot); }
    const std::optional<TranscriptCaptureSnapshot>& current() const { return current_; }
    std::size_t reads() const { return reads_; }

  private:
    std::optional<TranscriptCaptureSnapshot> current_;
    std::size_t reads_ = 0;
};

}  // namespace farvox::history

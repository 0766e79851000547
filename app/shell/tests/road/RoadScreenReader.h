#pragma once

// A real screen reader on the road: Orca from the distribution, started on the road's desktop
// (its display, session bus and accessibility bus) by screen_reader.py, with its speech going
// nowhere and what it would say read from its log. A test asserts on what a blind user hears.
//
//   RoadScreenReader reader;
//   ASSERT_EQ(reader.start(road.desktop), "");          // after RoadDesktop::start()
//   const auto mark = reader.mark();                     // what comes after this
//   ... press keys (RoadKeyboard) ...
//   EXPECT_TRUE(reader.waitToSay("Connect the iPhone app", mark)) << reader.saidSince(mark);
//   EXPECT_TRUE(reader.unreadable().empty());            // speech Orca could not read
//
// spoken() is every utterance so far, in order, as Orca passed it to speech ("Back push
// button", "Screen reader on."). Orca joins what it says about one focus move into one
// utterance, so waitToSay() looks for `text` inside utterances.
#include <QProcessEnvironment>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/tests/road/RoadDesktop.h"
#include "app/shell/tests/road/RoadProcesses.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::road {

class RoadScreenReader {
  public:
    // Starts Orca on `desktop` (started) and waits until it speaks; what went wrong, or empty.
    std::string start(RoadDesktop& desktop) {
        if (!std::filesystem::exists("/usr/bin/orca")) {
            return "/usr/bin/orca is not installed (scripts/install-deps)";
        }
        const auto folder = desktop.folder() / "screen-reader";
        std::filesystem::create_directories(folder / "settings");
        log_ = folder / "orca.log";
        auto environment = QProcessEnvironment::systemEnvironment();
        // The desktop's settings in memory, never the machine's.
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        if (desktop.kind() == DesktopKind::wayland) {
            // Orca 43 keeps its own keys in the X keymap of the X server a Wayland desktop runs
            // beside (Xwayland); the road's sway has none, so Orca gets an X display of its own.
            // It reads the program over the accessibility bus all the same.
            auto& x = desktop.helpers.start(
                QStringLiteral("/usr/bin/Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp"), QStringLiteral("-noreset")});
            const std::string display = x.waitForLine("");
            if (display.empty() || !testsupport::waitUntil([&] {
                    return testing::acceptsConnections(":" + display);
                })) {
                return "no X display for Orca: " + x.standardError();
            }
            environment.insert(QStringLiteral("DISPLAY"),
                               QStringLiteral(":") + QString::fromStdString(display));
        }
        process_ =
            &desktop.helpers.start(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral(FARVOX_ROAD_TOOLS_DIR "/screen_reader.py"),
                                    QString::fromStdString(log_.string()),
                                    QString::fromStdString((folder / "settings").string())},
                                   environment);
        if (!waitToSay("Screen reader on.", 0, std::chrono::seconds(60))) {
            return "Orca did not start: " + process_->standardError() + "\n" + logTail();
        }
        return {};
    }

    // What Orca said so far, one utterance each.
    std::vector<std::string> spoken() {
        read();
        return spoken_;
    }

    // The number of utterances so far: waitToSay() and saidSince() look at those after it.
    std::size_t mark() { return spoken().size(); }

    // Waits until an utterance after `from` contains `text`; the first such utterance.
    std::optional<std::string> waitToSay(
        const std::string& text, std::size_t from,
        std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        std::optional<std::string> found;
        testsupport::waitUntil(
            [&] {
                read();
                for (std::size_t i = from; i < spoken_.size(); ++i) {
                    if (spoken_[i].find(text) != std::string::npos) {
                        found = spoken_[i];
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

    // Whether no utterance after `from` contains `text` for `quiet` long.
    bool staysSilentAbout(const std::string& text, std::size_t from,
                          std::chrono::milliseconds quiet) {
        return !waitToSay(text, from, quiet).has_value();
    }

    // The utterances after `from`, one a line, for a failure's message.
    std::string saidSince(std::size_t from) {
        read();
        std::string text = "--- Orca said:\n";
        for (std::size_t i = from; i < spoken_.size(); ++i) {
            text += "  \"" + spoken_[i] + "\"\n";
        }
        return text;
    }

    // What Orca was given to speak and could not (content that is no text), so far.
    std::vector<std::string> unreadable() {
        read();
        return unreadable_;
    }

    // What was unreadable from the `from`th entry on, but a window's new name: Qt 6.4 sends a
    // name's change with the object in place of the text, which Orca 43 cannot speak for a frame.
    std::vector<std::string> unreadableBesidesFrameNames(std::size_t from = 0) {
        std::vector<std::string> left;
        const auto all = unreadable();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i].rfind("'[frame | ", 0) != 0) {
                left.push_back(all[i]);
            }
        }
        return left;
    }

    // Lines of Orca's log that contain `text`, so far (its handling of events: "EVENT MANAGER:",
    // "Event is from defunct source").
    std::vector<std::string> logLinesWith(const std::string& text) {
        std::vector<std::string> found;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            if (line.find(text) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::string logTail(std::size_t lines = 40) {
        std::vector<std::string> all;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            all.push_back(line);
        }
        std::string text = "--- Orca's log, last lines:\n";
        for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) {
            text += all[i] + "\n";
        }
        return text;
    }

  private:
    // Reads the lines Orca wrote since the last read. Orca writes them whole, one by one; a line
    // without its end is left for the next read.
    void read() {
        std::ifstream in(log_, std::ios::binary);
        if (!in) {
            return;
        }
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof()) {
                break;  // no line end yet
            }
            offset_ += line.size() + 1;
            take(line);
        }
    }

    // "HH:MM:SS.micro - SPEECH OUTPUT: 'text'{voice}", "… 'text' voice=name{voice}" or
    // "… 'text' {voice}"; "SPEECH: bad content sent to speak(): '…'".
    void take(const std::string& line) {
        static const std::string kSpeech = "SPEECH OUTPUT: '";
        static const std::string kBad = "bad content sent to speak(): ";
        if (const auto at = line.find(kSpeech); at != std::string::npos) {
            const auto start = at + kSpeech.size();
            // The text ends where the voice's description begins.
            auto end = std::string::npos;
            for (const char* voice : {"' voice=", "'{", "' {"}) {
                const auto found = line.rfind(voice);
                if (found != std::string::npos && found >= start) {
                    end = std::min(end, found);
                }
            }
            if (end == std::string::npos) {
                end = line.rfind('\'');
            }
            if (end != std::string::npos && end >= start) {
                spoken_.push_back(line.substr(start, end - start));
            }
        } else if (const auto bad = line.find(kBad); bad != std::string::npos) {
            unreadable_.push_back(line.substr(bad + kBad.size()));
        }
    }

    std::filesystem::path log_;
    HelperProcess* process_ = nullptr;
    std::size_t offset_ = 0;
    std::vector<std::string> spoken_;
    std::vector<std::string> unreadable_;
};

}  // namespace farvox::road

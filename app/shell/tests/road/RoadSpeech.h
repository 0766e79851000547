#pragma once

// Speech for the road tests: phrases that espeak-ng says at test time, 16 kHz mono WAV files,
// and pocketsphinx's en-us recogniser limited to a grammar of the same phrases, so that only
// audio that really carries one of them gives text.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/ChildProcess.h"

namespace farvox::road {

// What the tests say; every word is in the recogniser's en-us dictionary.
inline const std::vector<std::string>& roadPhrases() {
    static const std::vector<std::string> phrases{"open the window", "send the message now",
                                                  "close the door"};
    return phrases;
}

inline std::string roadGrammar() {
    std::string grammar = "#JSGF V1.0;\ngrammar road;\npublic <phrase> = ";
    const auto& phrases = roadPhrases();
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        grammar += (i == 0 ? "" : " | ") + phrases[i];
    }
    return grammar + ";\n";
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 16-bit mono PCM WAV file of `samples` at 16 kHz.
inline void writeWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string header;
    auto put32 = [&](std::uint32_t v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { header.append(reinterpret_cast<const char*>(&v), 2); };
    header += "RIFF";
    put32(36 + dataBytes);
    header += "WAVEfmt ";
    put32(16);
    put16(1);          // PCM
    put16(1);          // mono
    put32(16000);      // sample rate
    put32(16000 * 2);  // byte rate
    put16(2);          // block align
    put16(16);         // bits per sample
    header += "data";
    put32(dataBytes);
    std::string bytes = header;
    bytes.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    writeFile(path, bytes);
}

inline std::vector<std::int16_t> samplesOf(const std::string& raw) {
    std::vector<std::int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// espeak-ng saying `phrase`, as 16 kHz mono samples; empty when a tool failed.
inline std::vector<std::int16_t> speak(const std::string& phrase,
                                       const std::filesystem::path& folder) {
    const auto voice = folder / "spoken.wav";
    const auto raw = folder / "spoken.raw";
    core::ProcessRequest say;
    say.executable = "/usr/bin/espeak-ng";
    say.arguments = {"-w", voice.string(), phrase};
    if (!core::runProcess(say).succeeded()) {
        return {};
    }
    core::ProcessRequest convert;
    convert.executable = "/usr/bin/sox";
    convert.arguments = {voice.string(), "-r", "16000",  "-c", "1",   "-b",
                         "16",           "-e", "signed", "-t", "raw", raw.string()};
    if (!core::runProcess(convert).succeeded()) {
        return {};
    }
    return samplesOf(readFile(raw));
}

// The phrases pocketsphinx hears in a 16 kHz mono WAV file, joined by spaces; empty for none.
inline std::string recogniseWav(const std::filesystem::path& wav,
                                const std::filesystem::path& folder) {
    const auto grammar = folder / "road.gram";
    writeFile(grammar, roadGrammar());
    core::ProcessRequest recognise;
    recognise.executable = "/usr/bin/pocketsphinx_continuous";
    recognise.arguments = {"-infile",        wav.string(), "-jsgf",
                           grammar.string(), "-logfn",     "/dev/null"};
    recognise.timeout = core::seconds(60);
    const auto result = core::runProcess(recognise);
    std::istringstream lines(result.standardOutput);
    std::string line;
    std::string heard;
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
            line.pop_back();
        }
        if (!line.empty()) {
            heard += (heard.empty() ? "" : " ") + line;
        }
    }
    return heard;
}

inline std::string recognise(const std::vector<std::int16_t>& samples,
                             const std::filesystem::path& folder) {
    const auto wav = folder / "heard.wav";
    writeWav(wav, samples);
    return recogniseWav(wav, folder);
}

}  // namespace farvox::road

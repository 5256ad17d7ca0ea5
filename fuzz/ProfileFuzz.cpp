// The profile reader over arbitrary file bytes, and writes checked against what was read before them.
#include "fuzz/FuzzCheck.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>

namespace {

// Made once per process by the static in the entry point. A random number in its name keeps runs
// that share the temp folder apart, and remove_all at exit takes the written file with it.
class TScratchFolder {
public:
    TScratchFolder() {
        std::random_device random;
        FPath = std::filesystem::temp_directory_path() / ("gw-profile-fuzz-" + std::to_string(random()));
        std::filesystem::create_directories(FPath);
    }
    ~TScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    // The same path every time, so each input overwrites the file the one before wrote.
    std::string File() const { return (FPath / "fuzz.ini").string(); }

private:
    std::filesystem::path FPath;
};

// Checks byte shape only: the lead byte gives the length (C3 gives 2, F0 gives 4, while a stray 80
// or an F8 gives 0 and fails), and each following byte must be 10xxxxxx.
bool IsValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80             ? 1
                              : (lead & 0xE0) == 0xC0 ? 2
                              : (lead & 0xF0) == 0xE0 ? 3
                              : (lead & 0xF8) == 0xF0 ? 4
                                                      : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

// Counts lead bytes, and counts two for four-byte sequences because they need a surrogate pair: C3
// A9 counts 1, F0 9F 98 80 counts 2.
size_t Utf16Length(const std::string& utf8) {
    size_t units = 0;
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80)
            units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Case is folded for ASCII A-Z only, so CheckWrite skips an old key that differs from the written
// one only in ASCII case.
bool SameAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

using TSnapshot = std::map<std::pair<std::string, std::string>, std::string>;

// The values of the file, read through the public functions. Every read parses the whole file again,
// so only the first few sections and keys are taken to keep the fuzzer fast.
TSnapshot ReadEverything(const TProfile& profile, bool readNumbers = false) {
    constexpr size_t Limit = 4;
    TSnapshot values;
    std::vector<std::string> sections = profile.ReadSections();
    sections.resize(std::min(sections.size(), Limit));
    for (const std::string& section : sections) {
        GW_FUZZ_CHECK(profile.SectionExists(section));
        std::vector<std::string> keys = profile.ReadSection(section);
        keys.resize(std::min(keys.size(), Limit));
        for (const std::string& key : keys) {
            GW_FUZZ_CHECK(profile.ValueExists(section, key));
            // A key that ReadSection listed must read as a real value, never as this default.
            const std::string value = profile.ReadString(section, key, "\x01 default");
            GW_FUZZ_CHECK(value != "\x01 default");
            GW_FUZZ_CHECK(IsValidUtf8(value));
            GW_FUZZ_CHECK(Utf16Length(value) <= TProfile::MaxValueLength);
            // Number and bool parses run only on the first snapshot of an input, to exercise them;
            // their results are not checked.
            if (readNumbers) {
                profile.ReadInteger(section, key, 0);
                profile.ReadBool(section, key, false);
            }
            values[{section, key}] = value;
        }
    }
    return values;
}

// A write changes the written key and nothing else that was readable.
void CheckWrite(TProfile& profile, const TSnapshot& before, const std::string& section,
                const std::string& key) {
    // The quotes must come back unchanged, which the read right after the write checks.
    const std::string value = "fuzz \"value\" 0x1F";
    try {
        profile.WriteString(section, key, value);
    } catch (const EProfileError&) {
        return; // a name that cannot be written back on one line
    }
    GW_FUZZ_CHECK(profile.ReadString(section, key, "") == value);
    const TSnapshot after = ReadEverything(profile);
    // Every other value seen before the write must still be found, unchanged, among the first
    // sections and keys read after it.
    for (const auto& [name, old] : before) {
        if (SameAscii(name.first, section) && SameAscii(name.second, key))
            continue;
        const auto found = after.find(name);
        GW_FUZZ_CHECK(found != after.end());
        GW_FUZZ_CHECK(found->second == old);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the folder is made once and removed when the process ends.
    static const TScratchFolder folder;
    const std::string fileName = folder.File();
    // The temporary stream is closed at the end of this statement, before the profile opens the
    // file.
    std::ofstream(fileName, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    TProfile profile(fileName);
    TSnapshot values = ReadEverything(profile, true);

    // An existing key of the file, then a key and a section that are new.
    if (!values.empty()) {
        // Copied, not referenced: values is reassigned below while section and key are still in
        // use.
        const auto [section, key] = values.begin()->first;
        CheckWrite(profile, values, section, key);
        values = ReadEverything(profile);
        CheckWrite(profile, values, section, "Fuzz new key");
        values = ReadEverything(profile);
    }
    // Runs even when the file gave no readable key.
    CheckWrite(profile, values, "Fuzz new section", "Key");

    const std::vector<std::string> sections = profile.ReadSections();
    if (!sections.empty()) {
        const std::vector<std::string> keys = profile.ReadSection(sections.front());
        if (!keys.empty())
            profile.DeleteKey(sections.front(), keys.front());
        // After one of its keys is deleted, the whole section is erased and must no longer exist.
        profile.EraseSection(sections.front());
        GW_FUZZ_CHECK(!profile.SectionExists(sections.front()));
    }
    return 0;
}

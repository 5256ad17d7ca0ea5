// TProfile: an INI file read and written with the semantics of the Windows profile functions.
// Every call reads the file afresh; every write rewrites it through a temporary file and a rename,
// so a refused write leaves the old file as it was. TProfileReader reads a file once for many keys.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A write that the file system refused; the message names the file.
class EProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One reading of an INI file: every Read* answers from the content read by the constructor. A file
// that cannot be read reads as empty, as the profile functions do; Error() then says why.
class TProfileReader {
public:
    explicit TProfileReader(const std::string& utf8FileName);
    ~TProfileReader();
    TProfileReader(const TProfileReader&) = delete;
    TProfileReader& operator=(const TProfileReader&) = delete;

    // Empty when the file was read or does not exist; else "Cannot read "<file>": <reason>" (not a
    // regular file, larger than TProfile::MaxFileSize, an I/O error).
    const std::string& Error() const { return FError; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(std::string_view section) const;
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

private:
    struct TContent;
    std::unique_ptr<TContent> FContent;
    std::string FError;
};

// All strings are UTF-8. Section and key names compare case-insensitively (ASCII letters).
class TProfile {
public:
    // Values are read as Windows does: at most 2047 UTF-16 characters, enclosing quotes removed.
    static constexpr size_t MaxValueLength = 2047;
    // Settings and item files are a few kilobytes; anything beyond this is not one of ours and is
    // neither read (it reads as empty) nor rewritten (writes are refused).
    static constexpr size_t MaxFileSize = 16 * 1024 * 1024;
    using TKeyValue = std::pair<std::string, std::string>;

    explicit TProfile(std::string utf8FileName);
    const std::string& FileName() const;

    // Missing file, section or key gives the default.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // Decimal, "0x" or "$" hexadecimal, optional sign; anything else (also out of range) gives the default.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    // An integer: any non-zero value is true.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    // Section names as spelled in the file, in file order, each once.
    std::vector<std::string> ReadSections() const;
    // Key names of the section, in file order, each once.
    std::vector<std::string> ReadSection(std::string_view section) const;
    // True when a header of the section is present (even without keys).
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // Replaces the key's line in place (appending the key, or the section, when missing) and keeps every
    // other line. Throws EProfileError naming the file when the write fails, and for names or values that
    // cannot be stored on one line.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value); // "1" / "0"
    // Writes many keys of one section, in order, as WriteString would, in one read and one rename: all
    // are written or, when any is refused, none.
    void WriteStrings(std::string_view section, const std::vector<TKeyValue>& values);
    // Both do nothing when there is nothing to remove.
    void DeleteKey(std::string_view section, std::string_view key);
    void EraseSection(std::string_view section);

private:
    std::string FFileName;
};

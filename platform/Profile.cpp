/*
 * Reads and writes INI-style profile files while keeping every line that no write touches byte for
 * byte as it was. A file is parsed into a TDocument holding its leading mark, its encoding and its
 * lines, each with its raw bytes, its raw ending and a UTF-8 copy that every section and key
 * lookup parses again. TProfileReader reads the file once and answers all lookups from that copy;
 * TProfile makes a new reader for each read, and for each write loads the file, edits the document
 * in memory and hands the whole serialized file to WriteFileAtomically. Section and key names
 * match without regard to ASCII case.
 */
#include "platform/Profile.h"

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/TextCodec.h"

#include <cerrno>
#include <optional>

namespace {

// Chosen only by the file's leading mark; a file without one is taken as UTF-8, whose invalid
// lines fall back to Cp1252.
enum class TTextEncoding { teUtf8, teUtf16LE, teUtf16BE };

// One line of the file. Lines nobody writes keep their bytes exactly.
struct TLine {
    std::string Content; // bytes in the file's encoding, line ending excluded
    std::string Ending;  // bytes of the line ending; empty for a last line without one
    std::string Text;    // Content as UTF-8
};

// Serialize writes Bom, then each line's Content and Ending, then Trailer, so a document nobody
// edited gives back exactly the bytes it was parsed from.
struct TDocument {
    TTextEncoding Encoding = TTextEncoding::teUtf8;
    std::string Bom;
    std::vector<TLine> Lines;
    std::string Trailer; // a stray last byte of a UTF-16 file, kept at the end
};

enum class TLineKind { lkOther, lkSection, lkKey };

// Name and Value are views into the text given to ParseLine, so that text must outlive the result.
struct TParsedLine {
    TLineKind Kind = TLineKind::lkOther;
    std::string_view Name;
    std::string_view Value;
    size_t ValueStart = 0; // offset in the line's text where a key's value begins
};

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LEBom = "\xFF\xFE";
constexpr std::string_view Utf16BEBom = "\xFE\xFF";

// ---- text conversions ----

// Files that are not UTF-8 are most likely in the Windows ANSI code page of their origin.
std::string Cp1252ToUtf8(std::string_view text) {
    // Only bytes 0x80 to 0x9F go through this table; every other byte is taken as the code point
    // of the same number.
    static constexpr char16_t High[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? High[b - 0x80] : b);
    }
    return out;
}

// Cuts valid UTF-8 after maxUnits UTF-16 code units without splitting a character.
std::string TruncateToUtf16Units(std::string_view text, size_t maxUnits) {
    // The lead byte gives the UTF-8 length, and only a four-byte sequence counts as two UTF-16
    // units. E.g. with maxUnits 3, "ab" followed by a four-byte character stops after "ab", since
    // 2 + 2 > 3.
    size_t units = 0;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const size_t width = length == 4 ? 2 : 1;
        if (units + width > maxUnits)
            break;
        units += width;
        i += length;
    }
    return std::string(text.substr(0, i));
}

std::string EncodeText(TTextEncoding encoding, std::string_view utf8) {
    if (encoding == TTextEncoding::teUtf8)
        return std::string(utf8);
    // The UTF-16 output carries no mark of its own; the document's mark is written once, by
    // Serialize.
    const std::u16string units = Utf8ToUtf16(utf8);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        const char low = static_cast<char>(u & 0xFF);
        const char high = static_cast<char>(u >> 8);
        if (encoding == TTextEncoding::teUtf16LE) {
            out.push_back(low);
            out.push_back(high);
        } else {
            out.push_back(high);
            out.push_back(low);
        }
    }
    return out;
}

// ---- parsing ----

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

// Lines starting with ';' are comments; a line without '=' that is no section header is kept but ignored.
TParsedLine ParseLine(std::string_view text) {
    // A '[' line without a ']' after it is no section and falls through to the key test, so "[a=b"
    // reads as the key "[a".
    TParsedLine parsed;
    const std::string_view trimmed = Trim(text);
    if (trimmed.empty() || trimmed.front() == ';')
        return parsed;
    if (trimmed.front() == '[') {
        const size_t close = trimmed.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            parsed.Kind = TLineKind::lkSection;
            parsed.Name = Trim(trimmed.substr(1, close - 1));
            return parsed;
        }
    }
    // The key is split on the untrimmed text so that ValueStart is an offset in the line itself;
    // the first '=' ends the name, so a value may hold '=' of its own.
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return parsed;
    parsed.Name = Trim(text.substr(0, equals));
    if (parsed.Name.empty())
        return parsed;
    size_t start = equals + 1;
    while (start < text.size() && IsSpace(text[start]))
        ++start;
    parsed.Kind = TLineKind::lkKey;
    parsed.ValueStart = start;
    // The value is trimmed on both ends, while ValueStart only skips the spaces that follow '='.
    parsed.Value = Trim(text.substr(start));
    return parsed;
}

// A CR right before LF goes into Ending, not Content; a CR anywhere else stays in the content.
// E.g. "a\r\nb" gives the lines ("a", "\r\n") and ("b", ""); empty input gives no lines at all.
void SplitUtf8Lines(std::string_view bytes, TDocument& document) {
    size_t start = 0;
    while (start < bytes.size()) {
        TLine line;
        const size_t newline = bytes.find('\n', start);
        size_t end = newline == std::string_view::npos ? bytes.size() : newline;
        if (newline != std::string_view::npos) {
            const size_t endingStart = end > start && bytes[end - 1] == '\r' ? end - 1 : end;
            line.Ending = std::string(bytes.substr(endingStart, newline + 1 - endingStart));
            end = endingStart;
        }
        line.Content = std::string(bytes.substr(start, end - start));
        // Each line is judged on its own: one that is not valid UTF-8 gets a Cp1252 reading in
        // Text, while Content keeps its bytes for writing back.
        line.Text = IsValidUtf8(line.Content) ? line.Content : Cp1252ToUtf8(line.Content);
        document.Lines.push_back(std::move(line));
        start = newline == std::string_view::npos ? bytes.size() : newline + 1;
    }
}

void SplitUtf16Lines(std::string_view bytes, TDocument& document) {
    const bool littleEndian = document.Encoding == TTextEncoding::teUtf16LE;
    // Units are counted in whole byte pairs; an odd last byte belongs to no line and is kept in
    // Trailer instead.
    const size_t unitCount = bytes.size() / 2;
    const auto unitAt = [&](size_t k) -> char16_t {
        const auto b0 = static_cast<unsigned char>(bytes[2 * k]);
        const auto b1 = static_cast<unsigned char>(bytes[2 * k + 1]);
        return static_cast<char16_t>(littleEndian ? b0 | (b1 << 8) : (b0 << 8) | b1);
    };
    size_t start = 0;
    while (start < unitCount) {
        size_t newline = start;
        while (newline < unitCount && unitAt(newline) != u'\n')
            ++newline;
        size_t end = newline;
        TLine line;
        if (newline < unitCount) {
            if (end > start && unitAt(end - 1) == u'\r')
                --end;
            line.Ending = std::string(bytes.substr(2 * end, 2 * (newline + 1 - end)));
        }
        line.Content = std::string(bytes.substr(2 * start, 2 * (end - start)));
        std::u16string units;
        for (size_t k = start; k < end; ++k)
            units.push_back(unitAt(k));
        line.Text = Utf16ToUtf8(units);
        document.Lines.push_back(std::move(line));
        start = newline + 1;
    }
    if (bytes.size() % 2 != 0)
        document.Trailer.assign(1, bytes.back());
}

TDocument ParseDocument(std::string_view bytes) {
    TDocument document;
    // Only one leading mark is recognised and removed; with none the whole file is treated as
    // UTF-8.
    if (bytes.starts_with(Utf16LEBom)) {
        document.Encoding = TTextEncoding::teUtf16LE;
        document.Bom = Utf16LEBom;
    } else if (bytes.starts_with(Utf16BEBom)) {
        document.Encoding = TTextEncoding::teUtf16BE;
        document.Bom = Utf16BEBom;
    } else if (bytes.starts_with(Utf8Bom)) {
        document.Bom = Utf8Bom;
    }
    bytes.remove_prefix(document.Bom.size());
    if (document.Encoding == TTextEncoding::teUtf8)
        SplitUtf8Lines(bytes, document);
    else
        SplitUtf16Lines(bytes, document);
    return document;
}

constexpr size_t NotFound = static_cast<size_t>(-1);

// Returns the first matching header at or after from; EraseSection passes from to find the next
// section of the same name after erasing one.
size_t FindSection(const TDocument& document, std::string_view section, size_t from = 0) {
    section = Trim(section);
    for (size_t i = from; i < document.Lines.size(); ++i) {
        const TParsedLine parsed = ParseLine(document.Lines[i].Text);
        if (parsed.Kind == TLineKind::lkSection && SameName(parsed.Name, section))
            return i;
    }
    return NotFound;
}

// The index after the last line of the section whose header is at `header`.
size_t SectionEnd(const TDocument& document, size_t header) {
    // Comments and blank lines before the next header belong to the section; with no later header
    // it runs to the end of the document.
    for (size_t i = header + 1; i < document.Lines.size(); ++i) {
        if (ParseLine(document.Lines[i].Text).Kind == TLineKind::lkSection)
            return i;
    }
    return document.Lines.size();
}

// Only the first matching key line within the section counts; a repeat of the key further down is
// never read, changed or deleted.
size_t FindKey(const TDocument& document, size_t header, std::string_view key) {
    key = Trim(key);
    const size_t end = SectionEnd(document, header);
    for (size_t i = header + 1; i < end; ++i) {
        const TParsedLine parsed = ParseLine(document.Lines[i].Text);
        if (parsed.Kind == TLineKind::lkKey && SameName(parsed.Name, key))
            return i;
    }
    return NotFound;
}

// ---- file access ----

std::string WriteErrorMessage(const std::string& fileName, std::string_view reason) {
    return "Cannot write to \"" + fileName + "\": " + std::string(reason);
}

enum class TReadStatus { rsRead, rsMissing, rsFailed };

// Only ENOENT counts as missing; any other open error fails, and EINVAL comes from OpenRegularFile
// for whatever is not a regular file.
TReadStatus ReadWholeFile(const std::string& fileName, std::string& bytes, std::string& reason) {
    int error = 0;
    const TFileDescriptor fd = OpenRegularFile(fileName, error);
    if (!fd) {
        if (error == ENOENT)
            return TReadStatus::rsMissing;
        reason = error == EINVAL ? "it is not a regular file" : ErrorText(error);
        return TReadStatus::rsFailed;
    }
    switch (ReadAll(fd.Get(), bytes, TProfile::MaxFileSize, error)) {
    case TReadResult::rrRead:
        return TReadStatus::rsRead;
    case TReadResult::rrTooLarge:
        // The limit is shown in whole MiB, rounded down by the integer division.
        reason = "it is larger than " + std::to_string(TProfile::MaxFileSize / (1024 * 1024)) + " MiB";
        return TReadStatus::rsFailed;
    case TReadResult::rrFailed:
        break;
    }
    reason = ErrorText(error);
    return TReadStatus::rsFailed;
}

// Writing must not replace a file whose content could not be read.
TDocument LoadForWriting(const std::string& fileName) {
    std::string bytes;
    std::string reason;
    switch (ReadWholeFile(fileName, bytes, reason)) {
    case TReadStatus::rsRead:
        return ParseDocument(bytes);
    case TReadStatus::rsMissing:
        // A missing file starts as an empty UTF-8 document without a mark, so the first write
        // creates plain UTF-8 with CR LF endings.
        return {};
    case TReadStatus::rsFailed:
        break;
    }
    throw EProfileError(WriteErrorMessage(fileName, "the file cannot be read: " + reason));
}

void ReplaceFile(const std::string& fileName, std::string_view bytes) {
    if (const int error = WriteFileAtomically(fileName, bytes); error != 0)
        throw EProfileError(WriteErrorMessage(fileName, ErrorText(error)));
}

// ---- editing ----

std::string NewLineEnding(const TDocument& document) {
    // Follow the file's own convention; CR LF for a file that has none yet.
    const size_t unit = document.Encoding == TTextEncoding::teUtf8 ? 1 : 2;
    // The first line that has an ending decides: an ending two units long is CR LF, any other LF.
    // E.g. in UTF-16 a four-byte ending is two units, so new lines get CR LF.
    for (const TLine& line : document.Lines) {
        if (!line.Ending.empty())
            return EncodeText(document.Encoding, line.Ending.size() == 2 * unit ? "\r\n" : "\n");
    }
    return EncodeText(document.Encoding, "\r\n");
}

TLine MakeLine(const TDocument& document, std::string text) {
    TLine line;
    line.Content = EncodeText(document.Encoding, text);
    line.Ending = NewLineEnding(document);
    line.Text = std::move(text);
    return line;
}

// The line before an inserted one must end, or the two would merge.
void TerminateLine(TDocument& document, size_t index) {
    // An index out of range does nothing, and an ending that is already there is left as it is.
    if (index < document.Lines.size() && document.Lines[index].Ending.empty())
        document.Lines[index].Ending = NewLineEnding(document);
}

std::string Serialize(const TDocument& document) {
    std::string bytes = document.Bom;
    for (const TLine& line : document.Lines) {
        bytes += line.Content;
        bytes += line.Ending;
    }
    return bytes + document.Trailer;
}

bool HasLineBreakOrNul(std::string_view text) {
    // The explicit length 3 keeps the NUL in the set; a view built from the literal alone would
    // stop at it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Refuses names and values that a later parse would not read back as the same key: a line break or
// NUL would split the line, '=' in a key would move the split, and a leading ';' or '[' would make
// a comment or a header. It throws before anything is loaded, so a refused write leaves the file
// untouched.
void CheckWritable(const std::string& fileName, std::string_view section, std::string_view key,
                   std::string_view value) {
    const auto refuse = [&](std::string_view reason) {
        throw EProfileError(WriteErrorMessage(fileName, reason));
    };
    if (section.empty() || HasLineBreakOrNul(section))
        refuse("the section name is empty or not a single line");
    if (key.empty() || HasLineBreakOrNul(key) || key.find('=') != std::string_view::npos ||
        key.front() == ';' || key.front() == '[')
        refuse("the key name \"" + std::string(key) + "\" cannot be stored");
    if (HasLineBreakOrNul(value))
        refuse("the value of \"" + std::string(key) + "\" is not a single line");
}

// Accepts leading spaces, one sign, and '$' or 0x for hexadecimal, then digits up to the end; any
// other character, trailing spaces included, or no digits at all give nullopt.
std::optional<int32_t> ParseInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size())
        return std::nullopt;
    // Hexadecimal takes the full 32 bits ($FFFFFFFF is -1); decimal must fit.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
        // Checked after every digit, so value stays below the limit times 16 plus 16 and never
        // overflows 64 bits.
        if (value > limit)
            return std::nullopt;
    }
    // The negation is done in unsigned 32-bit arithmetic, which wraps, so 0x80000000 keeps its
    // bits and casts to the smallest int32.
    const auto bits =
        static_cast<uint32_t>(negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value));
    return static_cast<int32_t>(bits);
}

// Applies one key write to the document in memory.
void ApplyWrite(TDocument& document, std::string_view section, std::string_view key, std::string_view value) {
    // Three cases: a missing section gets a new header and the key appended at the end; an
    // existing key has only its value replaced; otherwise the key is inserted into the first
    // section of that name.
    const size_t header = FindSection(document, section);
    const std::string keyLine = std::string(key) + "=" + std::string(value);
    if (header == NotFound) {
        // The last line is ended first, or the new header would be joined to it.
        if (!document.Lines.empty())
            TerminateLine(document, document.Lines.size() - 1);
        document.Lines.push_back(MakeLine(document, "[" + std::string(section) + "]"));
        document.Lines.push_back(MakeLine(document, keyLine));
    } else if (const size_t index = FindKey(document, header, key); index != NotFound) {
        // Keep the key as spelled and spaced in the file; only the value changes.
        TLine& line = document.Lines[index];
        // E.g. the line "  Size = 10" given the value 20 keeps "  Size = ", since ValueStart lies
        // after the space following '=', and becomes "  Size = 20" with its old Ending.
        std::string text = line.Text.substr(0, ParseLine(line.Text).ValueStart) + std::string(value);
        line.Content = EncodeText(document.Encoding, text);
        line.Text = std::move(text);
    } else {
        // After the section's last non-blank line, so blank lines before the next section stay there.
        size_t at = SectionEnd(document, header);
        // E.g. a header at 0, then "a=1", a blank line and the next header at 3: SectionEnd gives
        // 3, the blank line moves at back to 2, and the key goes between "a=1" and the blank line.
        while (at > header + 1 && Trim(document.Lines[at - 1].Text).empty())
            --at;
        // In a section holding only blank lines at is header + 1, so the header line itself is the
        // one that gets an ending.
        TerminateLine(document, at - 1);
        document.Lines.insert(document.Lines.begin() + static_cast<ptrdiff_t>(at),
                              MakeLine(document, keyLine));
    }
}

} // namespace

// Keeps TDocument out of the header; a reader of a missing or unreadable file holds an empty
// document.
struct TProfileReader::TContent {
    TDocument Document;
};

TProfileReader::TProfileReader(const std::string& utf8FileName) : FContent(std::make_unique<TContent>()) {
    std::string bytes;
    std::string reason;
    switch (ReadWholeFile(utf8FileName, bytes, reason)) {
    case TReadStatus::rsRead:
        FContent->Document = ParseDocument(bytes);
        break;
    case TReadStatus::rsMissing:
        break;
    case TReadStatus::rsFailed:
        // The failure is kept in FError rather than thrown; the document stays empty, so every
        // lookup gives its default.
        FError = "Cannot read \"" + utf8FileName + "\": " + reason;
        break;
    }
}

TProfileReader::~TProfileReader() = default;

std::string TProfileReader::ReadString(std::string_view section, std::string_view key,
                                       std::string_view defaultValue) const {
    const TDocument& document = FContent->Document;
    const size_t header = FindSection(document, section);
    if (header == NotFound)
        return std::string(defaultValue);
    const size_t index = FindKey(document, header, key);
    if (index == NotFound)
        return std::string(defaultValue);
    std::string_view value = ParseLine(document.Lines[index].Text).Value;
    // One pair of matching quotes, single or double, is removed, so 'a b' reads as a b; a lone or
    // mismatched quote stays part of the value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    // The result is capped at MaxValueLength UTF-16 units, cut between characters.
    return TruncateToUtf16Units(value, TProfile::MaxValueLength);
}

int32_t TProfileReader::ReadInteger(std::string_view section, std::string_view key,
                                    int32_t defaultValue) const {
    // The empty string given for a missing key makes ParseInteger fail, so a missing key and an
    // unparsable value both give defaultValue.
    return ParseInteger(ReadString(section, key, "")).value_or(defaultValue);
}

bool TProfileReader::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // Any non-zero integer is true; a value that is no integer, such as "yes", gives defaultValue.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

// Each name is listed once, in file order and spelled as first seen, however often the section
// repeats.
std::vector<std::string> TProfileReader::ReadSections() const {
    std::vector<std::string> names;
    for (const TLine& line : FContent->Document.Lines) {
        const TParsedLine parsed = ParseLine(line.Text);
        if (parsed.Kind != TLineKind::lkSection)
            continue;
        bool known = false;
        for (const std::string& name : names)
            known = known || SameName(name, parsed.Name);
        if (!known)
            names.emplace_back(parsed.Name);
    }
    return names;
}

// Keys of the first section of that name only; a section of the same name later in the file is not
// merged in.
std::vector<std::string> TProfileReader::ReadSection(std::string_view section) const {
    const TDocument& document = FContent->Document;
    std::vector<std::string> keys;
    const size_t header = FindSection(document, section);
    if (header == NotFound)
        return keys;
    const size_t end = SectionEnd(document, header);
    for (size_t i = header + 1; i < end; ++i) {
        const TParsedLine parsed = ParseLine(document.Lines[i].Text);
        if (parsed.Kind != TLineKind::lkKey)
            continue;
        bool known = false;
        for (const std::string& key : keys)
            known = known || SameName(key, parsed.Name);
        if (!known)
            keys.emplace_back(parsed.Name);
    }
    return keys;
}

bool TProfileReader::SectionExists(std::string_view section) const {
    return FindSection(FContent->Document, section) != NotFound;
}

bool TProfileReader::ValueExists(std::string_view section, std::string_view key) const {
    const TDocument& document = FContent->Document;
    const size_t header = FindSection(document, section);
    return header != NotFound && FindKey(document, header, key) != NotFound;
}

TProfile::TProfile(std::string utf8FileName) : FFileName(std::move(utf8FileName)) {}

const std::string& TProfile::FileName() const {
    return FFileName;
}

std::string TProfile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    // Each read opens and parses the file again, so it sees the file as it is now; many reads from
    // one state of the file cost a single parse through one TProfileReader.
    return TProfileReader(FFileName).ReadString(section, key, defaultValue);
}

int32_t TProfile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
    return TProfileReader(FFileName).ReadInteger(section, key, defaultValue);
}

bool TProfile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return TProfileReader(FFileName).ReadBool(section, key, defaultValue);
}

std::vector<std::string> TProfile::ReadSections() const {
    return TProfileReader(FFileName).ReadSections();
}

std::vector<std::string> TProfile::ReadSection(std::string_view section) const {
    return TProfileReader(FFileName).ReadSection(section);
}

bool TProfile::SectionExists(std::string_view section) const {
    return TProfileReader(FFileName).SectionExists(section);
}

bool TProfile::ValueExists(std::string_view section, std::string_view key) const {
    return TProfileReader(FFileName).ValueExists(section, key);
}

void TProfile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    WriteStrings(section, {{std::string(key), std::string(value)}});
}

// Every pair is checked before the file is loaded, so one bad name refuses the whole batch; all
// pairs then go into one document and one replacement, and a key given twice ends with its last
// value.
void TProfile::WriteStrings(std::string_view section, const std::vector<TKeyValue>& values) {
    section = Trim(section);
    for (const TKeyValue& value : values)
        CheckWritable(FFileName, section, Trim(value.first), value.second);
    TDocument document = LoadForWriting(FFileName);
    for (const TKeyValue& value : values)
        ApplyWrite(document, section, Trim(value.first), value.second);
    ReplaceFile(FFileName, Serialize(document));
}

// std::to_string writes decimal, which ReadInteger reads back within the decimal limits.
void TProfile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TProfile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

// Removes only the first matching key line of the first matching section, and writes nothing when
// either is missing; an unreadable file still throws from LoadForWriting.
void TProfile::DeleteKey(std::string_view section, std::string_view key) {
    TDocument document = LoadForWriting(FFileName);
    const size_t header = FindSection(document, section);
    if (header == NotFound)
        return;
    const size_t index = FindKey(document, header, key);
    if (index == NotFound)
        return;
    document.Lines.erase(document.Lines.begin() + static_cast<ptrdiff_t>(index));
    ReplaceFile(FFileName, Serialize(document));
}

void TProfile::EraseSection(std::string_view section) {
    TDocument document = LoadForWriting(FFileName);
    bool erased = false;
    // Each pass erases a header with its lines up to the next header, then searches again from the
    // same index, which now holds the line that followed; so every section of that name goes, and
    // the file is written only when one did.
    for (size_t header = FindSection(document, section); header != NotFound;
         header = FindSection(document, section, header)) {
        document.Lines.erase(document.Lines.begin() + static_cast<ptrdiff_t>(header),
                             document.Lines.begin() + static_cast<ptrdiff_t>(SectionEnd(document, header)));
        erased = true;
    }
    if (erased)
        ReplaceFile(FFileName, Serialize(document));
}

/*
 * Turns pmfind's argument list into TPMFindOptions: library search parameters with pmfind's own
 * defaults, the two picture names and four flags. ParsePMFindOptions walks the arguments once and
 * hands each option's values to the small parsers here. These throw std::invalid_argument through
 * Fail, with a message naming the option, and main turns that into exit code 2. Checks that
 * involve several options run after the walk.
 */
#include "tools/pmfind/PMFindOptions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const std::string& message) {
    throw std::invalid_argument(message);
}

// Splits on every comma and keeps empty fields: "1,,2," gives "1", "", "2", "", and an empty text
// gives one empty field. On the last pass comma is npos, so substr takes the rest of the text.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// The whole text must be digits with an optional leading minus, because from_chars takes no '+' or
// spaces. A number beyond int64 fails as "not a whole number", and a number that fits but lies
// outside low..high fails as out of range: "--argb 256,0,0,0" gives "--argb: 256 is outside
// 0..255". The callers' bounds keep the result within int32_t.
int32_t ParseInt(const std::string& option, const std::string& text, int64_t low, int64_t high) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        Fail(option + ": '" + text + "' is not a whole number");
    if (value < low || value > high)
        Fail(option + ": " + text + " is outside " + std::to_string(low) + ".." + std::to_string(high));
    return static_cast<int32_t>(value);
}

// stod's exceptions, for text that is no number or that overflows, are folded into used = 0, so
// every bad form gets the same message. "inf" and "nan" do parse but are refused as not finite.
// The range text comes from std::to_string of doubles, for example "0.000000..1.000000".
double ParseReal(const std::string& option, const std::string& text, double low, double high) {
    size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (...) {
        used = 0;
    }
    if (used != text.size() || text.empty() || !std::isfinite(value))
        Fail(option + ": '" + text + "' is not a number");
    if (value < low || value > high)
        Fail(option + ": " + text + " is outside the range " + std::to_string(low) + ".." +
             std::to_string(high));
    return value;
}

// Splits an option's value and insists on the exact field count, so "--filter 5" or "--filter
// 5,5,5" fail before any field is parsed.
std::vector<std::string> Fields(const std::string& option, const std::string& text, size_t count) {
    std::vector<std::string> parts = SplitCommas(text);
    if (parts.size() != count)
        Fail(option + " takes " + std::to_string(count) + " comma-separated values, not '" + text + "'");
    return parts;
}

// Accepts either the rule's name or the decimal value of its PM_COMPARE constant. Anything else
// fails with the list of names.
int32_t ParseRule(const std::string& text) {
    struct TRuleName {
        const char* Name;
        int32_t Type;
    };
    static const TRuleName names[] = {{"exact", PM_COMPARE_EXACT},
                                      {"argb", PM_COMPARE_ARGB},
                                      {"ahsl", PM_COMPARE_AHSL},
                                      {"argb-alpha", PM_COMPARE_ARGB_RELATIVE_ALPHA},
                                      {"ahsl-alpha", PM_COMPARE_AHSL_RELATIVE_ALPHA}};
    for (const TRuleName& n : names)
        if (text == n.Name || text == std::to_string(n.Type))
            return n.Type;
    Fail("--rule: unknown rule '" + text + "' (exact, argb, ahsl, argb-alpha, ahsl-alpha)");
}

} // namespace

const char* PMFindUsage() {
    return "Usage: pmfind SEARCH-IN SEARCH-FOR [options]\n"
           "Finds the picture SEARCH-FOR inside the picture SEARCH-IN and prints every match:\n"
           "position, size, angle, differing pixels and match percentage.\n"
           "\n"
           "Options:\n"
           "  --rule RULE            per-pixel rule: exact, argb, ahsl, argb-alpha (default), ahsl-alpha\n"
           "  --tolerance N          most differing pixels a match may have (default 0)\n"
           "  --argb A,R,G,B         channel tolerances 0..255 of the argb rules (default 0,0,0,0)\n"
           "  --ahsl A,H,S,L         tolerances 0..1 of the ahsl rules (default 0,0,0,0)\n"
           "  --surrounding          argb rules: accept a pixel found in its 3x3 neighbourhood\n"
           "  --max N                stop a search pass at N matches (default 250)\n"
           "  --filter X,Y           merge matches closer than X,Y pixels (default 5,5; 0,0 keeps all)\n"
           "  --rotate START,END,STEP   also search turned by these angles in degrees\n"
           "  --stretch MINW,MINH,MAXW,MAXH   also search every stretched size in this range\n"
           "  --stretch-filter N     FreeImage rescaling filter for stretching, 0..5 (default 0)\n"
           "  --threads N            search on N worker threads (0: one per processor)\n"
           "  --time SECONDS         time limit of the search (default none)\n"
           "  --closest              when nothing matches, print the closest place and the tolerance\n"
           "                         and channel tolerance that would find it (--time limits it too)\n"
           "  --json                 print the matches as JSON\n"
           "  --help                 show this text\n"
           "  --version              show the version\n"
           "\n"
           "Exit codes: 0 matches found, 1 no match, 2 bad arguments or unreadable pictures.\n";
}

// Defaults are set first, and each option overwrites what an earlier copy set, so the last one
// wins. A bad option fails at once even if --help came earlier, so "pmfind --help --x" is an
// error.
TPMFindOptions ParsePMFindOptions(const std::vector<std::string>& arguments) {
    TPMFindOptions o;
    TPMProcessParameters& p = o.Parameters;
    p.CompareType = PM_COMPARE_ARGB_RELATIVE_ALPHA;
    p.MultipleMatchesMax = 250;
    p.MultipleMatchesFilterTresholdX = 5;
    p.MultipleMatchesFilterTresholdY = 5;
    std::vector<std::string> positional;
    for (size_t k = 0; k < arguments.size(); ++k) {
        const std::string& a = arguments[k];
        // Takes the next argument as the value whatever it looks like and moves k past it. So
        // "--rotate -10,10,1" works, and "--tolerance --json" fails as not a whole number instead
        // of setting --json.
        auto value = [&]() -> const std::string& {
            if (k + 1 >= arguments.size())
                Fail(a + " needs a value");
            return arguments[++k];
        };
        if (a == "--help" || a == "-h") {
            o.Help = true;
        } else if (a == "--version") {
            o.Version = true;
        } else if (a == "--json") {
            o.Json = true;
        } else if (a == "--closest") {
            o.Closest = true;
        } else if (a == "--surrounding") {
            p.SearchSorroundingPixels = PM_TRUE;
        } else if (a == "--rule") {
            p.CompareType = ParseRule(value());
        } else if (a == "--tolerance") {
            p.DifferenceTolerance = ParseInt(a, value(), 0, std::numeric_limits<int32_t>::max());
        } else if (a == "--argb") {
            const auto f = Fields(a, value(), 4);
            // The bounds 0..255 make the narrowing to uint8_t lossless.
            p.ARGBATolerance = static_cast<uint8_t>(ParseInt(a, f[0], 0, 255));
            p.ARGBRTolerance = static_cast<uint8_t>(ParseInt(a, f[1], 0, 255));
            p.ARGBGTolerance = static_cast<uint8_t>(ParseInt(a, f[2], 0, 255));
            p.ARGBBTolerance = static_cast<uint8_t>(ParseInt(a, f[3], 0, 255));
        } else if (a == "--ahsl") {
            const auto f = Fields(a, value(), 4);
            p.AHSLATolerance = ParseReal(a, f[0], 0, 1);
            p.AHSLHTolerance = ParseReal(a, f[1], 0, 1);
            p.AHSLSTolerance = ParseReal(a, f[2], 0, 1);
            p.AHSLLTolerance = ParseReal(a, f[3], 0, 1);
        } else if (a == "--max") {
            p.MultipleMatchesMax = ParseInt(a, value(), 1, std::numeric_limits<int32_t>::max());
        } else if (a == "--filter") {
            const auto f = Fields(a, value(), 2);
            p.MultipleMatchesFilterTresholdX = ParseInt(a, f[0], 0, std::numeric_limits<int32_t>::max());
            p.MultipleMatchesFilterTresholdY = ParseInt(a, f[1], 0, std::numeric_limits<int32_t>::max());
        } else if (a == "--rotate") {
            const auto f = Fields(a, value(), 3);
            p.RotateSearch = PM_TRUE;
            p.RotateSearchStartDegrees = static_cast<float>(ParseReal(a, f[0], -3600, 3600));
            p.RotateSearchEndDegrees = static_cast<float>(ParseReal(a, f[1], -3600, 3600));
            // The step must be at least 0.001, which rules out a zero or negative step. Start and
            // end are not checked against each other.
            p.RotateSearchStepDegrees = static_cast<float>(ParseReal(a, f[2], 0.001, 3600));
        } else if (a == "--stretch") {
            const auto f = Fields(a, value(), 4);
            p.StretchCompare = PM_TRUE;
            p.MinimalStretchSize = {ParseInt(a, f[0], 1, 100000), ParseInt(a, f[1], 1, 100000)};
            p.MaximalStretchSize = {ParseInt(a, f[2], 1, 100000), ParseInt(a, f[3], 1, 100000)};
            // Sizes are checked per axis: "10,20,30,10" fails because the minimal height 20
            // exceeds the maximal height 10.
            if (p.MinimalStretchSize.Width > p.MaximalStretchSize.Width ||
                p.MinimalStretchSize.Height > p.MaximalStretchSize.Height)
                Fail("--stretch: the minimal size must not exceed the maximal size");
        } else if (a == "--stretch-filter") {
            p.StretchResampler = ParseInt(a, value(), 0, 5);
        } else if (a == "--threads") {
            p.MultiThreadedProcessing = PM_TRUE;
            p.MultiThreadCount = ParseInt(a, value(), 0, 1024);
        } else if (a == "--time") {
            p.MaxProcessingTime = static_cast<float>(ParseReal(a, value(), 0, 1e9));
        } else if (a.size() > 1 && a[0] == '-') {
            Fail("unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    // Help and version skip the checks below, so they need no pictures.
    if (o.Help || o.Version)
        return o;
    // This check comes before the picture count, so its message wins when both are wrong.
    if (o.Closest && (p.RotateSearch != 0 || p.StretchCompare != 0))
        Fail("--closest does not combine with --rotate or --stretch");
    // Exactly two positional arguments are taken, in order, as SEARCH-IN and SEARCH-FOR; three
    // names give "got 3".
    if (positional.size() != 2)
        Fail("expected two pictures, SEARCH-IN and SEARCH-FOR, got " + std::to_string(positional.size()));
    o.SearchIn = positional[0];
    o.SearchFor = positional[1];
    return o;
}

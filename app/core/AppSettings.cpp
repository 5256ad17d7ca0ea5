/*
 * Reads and writes the settings file's "Settings", "Window" and "Display" values through TProfile,
 * and fits a stored window rectangle onto the current screens. The loaders fall back to given
 * defaults when keys are missing. FitWindowToScreens works in 64-bit spans, limits the size, and
 * picks a screen by largest overlap or else smallest gap. It then shrinks and shifts the window
 * until it lies on that screen.
 */
#include "app/core/AppSettings.h"

#include "platform/Profile.h"

#include <algorithm>

namespace {

constexpr std::string_view SettingsSection = "Settings";
constexpr std::string_view WindowSection = "Window";
// The size limit when no screen is known.
constexpr int64_t MaxWindowSide = 16384;

// Stored values may be anything up to INT32_MAX; 64 bits keep the sums below from overflowing.
struct TSpan {
    int64_t Left, Top, Right, Bottom; // right and bottom exclusive

    static TSpan Of(const QRect& rect) {
        // The sum is taken in 64 bits: x = INT32_MAX with width 10 gives a right edge that would
        // overflow int32.
        return {rect.x(), rect.y(), int64_t{rect.x()} + rect.width(), int64_t{rect.y()} + rect.height()};
    }
};

int64_t Overlap(const TSpan& a, const TSpan& b) {
    const int64_t width = std::min(a.Right, b.Right) - std::max(a.Left, b.Left);
    const int64_t height = std::min(a.Bottom, b.Bottom) - std::max(a.Top, b.Top);
    // Rectangles that only share an edge give width 0, so their overlap counts as 0.
    return width > 0 && height > 0 ? width * height : 0;
}

// Squared gap between two rectangles, 0 when they touch or overlap.
int64_t Gap(const TSpan& a, const TSpan& b) {
    // Example: a reaching right to 100 and b starting at 150 give dx = 50; comparing squared gaps
    // orders screens the same as true distances would.
    const int64_t dx = std::max<int64_t>({0, b.Left - a.Right, a.Left - b.Right});
    const int64_t dy = std::max<int64_t>({0, b.Top - a.Bottom, a.Top - b.Bottom});
    return dx * dx + dy * dy;
}

// The window's left (or top) edge moved just enough for the window to lie inside [low, high).
int64_t Within(int64_t position, int64_t size, int64_t low, int64_t high) {
    // Example: position 1900, size 400, range [0, 1920) gives min(1900, 1520) = 1520, which is the
    // edge that puts the window flush right.
    return std::max(low, std::min(position, high - size));
}

} // namespace

TGlobalOptions LoadGlobalOptions(const TProfile& profile, const TGlobalOptions& current) {
    TGlobalOptions result;
    result.ScanIntervalMinutes =
        profile.ReadInteger(SettingsSection, "Scan interval minutes", current.ScanIntervalMinutes);
    result.ScanIntervalSeconds =
        profile.ReadInteger(SettingsSection, "Scan interval seconds", current.ScanIntervalSeconds);
    result.RunAfterScan = profile.ReadBool(SettingsSection, "Run a program after scan", current.RunAfterScan);
    result.ProgramToRunAfterScan = QString::fromStdString(profile.ReadString(
        SettingsSection, "Program to run after scan", current.ProgramToRunAfterScan.toStdString()));
    return result;
}

int64_t LoadLogSizeLimit(const TProfile& profile) {
    constexpr int32_t defaultKiB = 64 * 1024;
    const int32_t kiB = profile.ReadInteger(SettingsSection, "Maximum log size KiB", defaultKiB);
    // Zero or negative falls back to the default: 65536 KiB × 1024 = 67108864 bytes; even
    // INT32_MAX KiB fits once widened to 64 bits.
    return int64_t{kiB > 0 ? kiB : defaultKiB} * 1024;
}

TWindowPlacement LoadWindowPlacement(const TProfile& profile, int32_t currentWidth, int32_t currentHeight,
                                     int32_t screenWidth, int32_t screenHeight) {
    TWindowPlacement result;
    // C++ division truncates toward zero, as the centring asks.
    result.X = profile.ReadInteger(WindowSection, "X", (screenWidth - currentWidth) / 2);
    result.Y = profile.ReadInteger(WindowSection, "Y", (screenHeight - currentHeight) / 2);
    result.Width = profile.ReadInteger(WindowSection, "Width", currentWidth);
    result.Height = profile.ReadInteger(WindowSection, "Height", currentHeight);
    result.State = profile.ReadInteger(WindowSection, "State", wsNormal);
    return result;
}

QRect FitWindowToScreens(const TWindowPlacement& stored, const QList<QRect>& screens) {
    // The size is limited before anything else: 0 or negative becomes 1, and 50000 becomes 16384.
    const int64_t width = std::clamp<int64_t>(stored.Width, 1, MaxWindowSide);
    const int64_t height = std::clamp<int64_t>(stored.Height, 1, MaxWindowSide);
    const TSpan window{stored.X, stored.Y, int64_t{stored.X} + width, int64_t{stored.Y} + height};
    const QRect* best = nullptr;
    int64_t bestOverlap = 0;
    int64_t bestGap = 0;
    for (const QRect& screen : screens) {
        if (screen.isEmpty())
            continue;
        const TSpan span = TSpan::Of(screen);
        const int64_t overlap = Overlap(window, span);
        const int64_t gap = Gap(window, span);
        // The first non-empty screen is taken, and a later one wins only with strictly more
        // overlap. Gaps are compared only while no screen overlaps at all, and ties keep the
        // earlier screen. Example: gaps of 100² and 40² pick the second screen.
        if (best == nullptr || overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && gap < bestGap)) {
            best = &screen;
            bestOverlap = overlap;
            bestGap = gap;
        }
    }
    // With no usable screen the stored position is kept and only the size is limited.
    if (best == nullptr)
        return QRect(stored.X, stored.Y, static_cast<int>(width), static_cast<int>(height));
    const TSpan screen = TSpan::Of(*best);
    // Example: a stored width of 3000 on a 1920-wide screen becomes 1920, and Within then sets its
    // left edge to the screen's.
    const int64_t fittedWidth = std::min(width, screen.Right - screen.Left);
    const int64_t fittedHeight = std::min(height, screen.Bottom - screen.Top);
    return QRect(static_cast<int>(Within(stored.X, fittedWidth, screen.Left, screen.Right)),
                 static_cast<int>(Within(stored.Y, fittedHeight, screen.Top, screen.Bottom)),
                 static_cast<int>(fittedWidth), static_cast<int>(fittedHeight));
}

void SaveSettings(TProfile& profile, const TGlobalOptions& options, const TWindowPlacement& window,
                  const TSelectedItem& selected) {
    profile.WriteInteger(SettingsSection, "Scan interval minutes", options.ScanIntervalMinutes);
    profile.WriteInteger(SettingsSection, "Scan interval seconds", options.ScanIntervalSeconds);
    profile.WriteBool(SettingsSection, "Run a program after scan", options.RunAfterScan);
    profile.WriteString(SettingsSection, "Program to run after scan",
                        options.ProgramToRunAfterScan.toStdString());
    // While maximised, the X, Y, Width and Height keys keep what the file held, so leaving
    // maximised restores the earlier normal size.
    if (window.State != wsMaximized) {
        profile.WriteInteger(WindowSection, "X", window.X);
        profile.WriteInteger(WindowSection, "Y", window.Y);
        profile.WriteInteger(WindowSection, "Width", window.Width);
        profile.WriteInteger(WindowSection, "Height", window.Height);
    }
    profile.WriteInteger(WindowSection, "State", window.State);
    profile.WriteInteger(SettingsSection, "Selected item index", selected.Index);
    // Quoted: reading takes the quotes off and keeps blanks at either end of a name.
    profile.WriteString(SettingsSection, "Selected item name",
                        selected.Index < 0 ? std::string() : '"' + selected.Name.toStdString() + '"');
}

std::optional<QString> LoadSelectedItemName(const TProfile& profile) {
    // Both keys must agree: an index of 0 or more with no name key still gives nothing.
    if (profile.ReadInteger(SettingsSection, "Selected item index", -1) < 0 ||
        !profile.ValueExists(SettingsSection, "Selected item name"))
        return std::nullopt;
    return QString::fromStdString(profile.ReadString(SettingsSection, "Selected item name", {}));
}

int32_t LoadDisplayScaling(const TProfile& profile) {
    return profile.ReadInteger("Display", "Scaling", 0);
}

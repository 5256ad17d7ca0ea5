#include "app/core/AppSettings.h"

#include "platform/Profile.h"

namespace {

constexpr std::string_view SettingsSection = "Settings";
constexpr std::string_view WindowSection = "Window";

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

void SaveSettings(TProfile& profile, const TGlobalOptions& options, const TWindowPlacement& window,
                  int32_t selectedItemIndex) {
    profile.WriteInteger(SettingsSection, "Scan interval minutes", options.ScanIntervalMinutes);
    profile.WriteInteger(SettingsSection, "Scan interval seconds", options.ScanIntervalSeconds);
    profile.WriteBool(SettingsSection, "Run a program after scan", options.RunAfterScan);
    profile.WriteString(SettingsSection, "Program to run after scan",
                        options.ProgramToRunAfterScan.toStdString());
    if (window.State != wsMaximized) {
        profile.WriteInteger(WindowSection, "X", window.X);
        profile.WriteInteger(WindowSection, "Y", window.Y);
        profile.WriteInteger(WindowSection, "Width", window.Width);
        profile.WriteInteger(WindowSection, "Height", window.Height);
    }
    profile.WriteInteger(WindowSection, "State", window.State);
    profile.WriteInteger(SettingsSection, "Selected item index", selectedItemIndex);
}

int32_t LoadDisplayScaling(const TProfile& profile) {
    return profile.ReadInteger("Display", "Scaling", 0);
}

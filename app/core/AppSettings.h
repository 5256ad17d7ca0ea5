// The settings file's sections "Settings", "Window" and "Display": the global options and the main
// window's placement.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>

class TProfile;

// The " Global options: " group. Default-constructed it holds the controls' values at start-up.
struct TGlobalOptions {
    int32_t ScanIntervalMinutes = 1;
    int32_t ScanIntervalSeconds = 1;
    bool RunAfterScan = false;
    QString ProgramToRunAfterScan = QStringLiteral("Specify an executable file...");
};

enum TWindowStateValue : int32_t {
    wsNormal = 0,
    wsMinimized = 1,
    wsMaximized = 2,
};

struct TWindowPlacement {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t State = wsNormal;
};

// Missing or malformed keys keep the values of current.
TGlobalOptions LoadGlobalOptions(const TProfile& profile, const TGlobalOptions& current);
// Missing keys: centred on the screen at the current size, normal state.
TWindowPlacement LoadWindowPlacement(const TProfile& profile, int32_t currentWidth, int32_t currentHeight,
                                     int32_t screenWidth, int32_t screenHeight);
// Where the window is shown for a stored placement, given the screens' work areas: the stored rectangle
// while it lies on a screen, else moved onto the screen it overlaps most (or the nearest one), and never
// larger than that screen: a stored 50000 x 50000 window could not even be allocated. Without screens
// only the size is limited.
QRect FitWindowToScreens(const TWindowPlacement& stored, const QList<QRect>& screens);
// The selected row of the item list: its index (-1 for none) and its item's name. Rows are listed anew by
// name at every start, so the name is what finds the item again.
struct TSelectedItem {
    int32_t Index = -1;
    QString Name;
};

// The global options; the placement unless the window is maximised (then only "State", so the size to
// restore stays in the file); the selected row. Throws EProfileError.
void SaveSettings(TProfile& profile, const TGlobalOptions& options, const TWindowPlacement& window,
                  const TSelectedItem& selected);
// The name of the item to select at start-up; nothing when none was selected, or the file says only
// which row was (a row index of an earlier list order would select another item).
std::optional<QString> LoadSelectedItemName(const TProfile& profile);
// "Settings"/"Maximum log size KiB": the size each log is kept below, in bytes; missing, malformed or
// not positive gives 64 MiB. Read only; nothing writes it.
int64_t LoadLogSizeLimit(const TProfile& profile);
// "Display"/"Scaling": dots per inch to scale windows for, 0 to ask the display.
int32_t LoadDisplayScaling(const TProfile& profile);

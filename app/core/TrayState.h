// What the tray icon shows: the detector's status, or the blink of a reported detection.
#pragma once

#include "app/core/Detector.h"

#include <QString>

enum TTrayIconKind {
    tiDefault,      // detector off
    tiActive,       // detector on, and the blink's "on" phase
    tiNotification, // the blink's other phase
};

struct TTrayLook {
    TTrayIconKind Icon = tiDefault;
    QString Tip;
    bool operator==(const TTrayLook&) const = default;
};

// The icon and tip of a status without blinking.
TTrayLook TrayLookForStatus(TActiveStatus status);

// The blink phase: every tick flips it. Blinking starts with each reported detection and stops when a
// detection dialog closes or the detector is switched.
class TTrayBlink {
public:
    TTrayLook TimerTrayIconTimer();
    bool TrayIconNotifyOn() const { return FTrayIconNotifyOn; }

private:
    bool FTrayIconNotifyOn = false;
};

/*
 * Maps the detector status to a fixed icon and tip. TTrayBlink alternates two icons on each timer
 * call.
 */
#include "app/core/TrayState.h"

TTrayLook TrayLookForStatus(TActiveStatus status) {
    return status == asOn ? TTrayLook{tiActive, QStringLiteral("Glintwatch is on.")}
                          : TTrayLook{tiDefault, QStringLiteral("Glintwatch is off.")};
}

TTrayLook TTrayBlink::TimerTrayIconTimer() {
    // Flips before reading, so a new object's first tick shows tiActive.
    FTrayIconNotifyOn = !FTrayIconNotifyOn;
    return {FTrayIconNotifyOn ? tiActive : tiNotification, QStringLiteral("Detected image.")};
}

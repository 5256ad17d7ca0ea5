// One search item: what to look for on the screen, where, how tolerant, and what to do on a detection.
#pragma once

#include <QString>

#include <cstdint>

enum TDetectType : uint8_t {
    dtPicture = 0, // find the picture
    dtChange = 1,  // report any change of the region
};

class TSearchItemData {
public:
    QString FileName; // the item's file; not stored inside it
    QString SearchItemName;
    bool Active = false; // as read from the file; the list row's check box is the live state
    QString SearchPictureFileName;
    int32_t DifferenceTolerance = 0;
    bool Log = false;
    bool PlaySound = false;
    QString AudioFileName;
    bool AudioLoop = false;
    bool PopUpDialog = false;
    bool PopUpBalloon = false;
    bool SendEMail = false;
    bool SendEMailOnce = false;
    bool AttachScreenshot = false;
    bool EMailAlreadySent = false; // run time only
    bool CropSearchScreen = false;
    int32_t SearchScreenLeft = 0;
    int32_t SearchScreenTop = 0;
    int32_t SearchScreenWidth = 0;
    int32_t SearchScreenHeight = 0;
    bool RunCommand = false;
    bool RunCommandLogFileNameAsParam = false;
    QString RunCommandString;
    TDetectType DetectType = dtPicture;
    bool DynamicChange = false;
    uint8_t Transparency = 0;
    bool ReportOnlyOnce = false;
    bool AlreadyReported = false;        // run time only
    bool DynamicAlreadyDetected = false; // run time only
    QString EmailFromName = QStringLiteral("My name");
    QString EmailFromAddress = QStringLiteral("sender@example.com");
    QString EmailTo = QStringLiteral("recipient@example.com");
    QString EmailCC = QStringLiteral("copy.recipient@example.com");
    QString EmailSubject = QStringLiteral("Glintwatch notification");
};

// The editor's current values, which are the defaults of an item file's missing editor-bound keys
// and the values a new item starts with (see SearchItemKeys). Default-constructed it holds the editor's
// values at start-up; only the editor-bound fields mean anything.
struct TItemEditorDefaults : TSearchItemData {
    TItemEditorDefaults();
};

// Row images of the item list.
enum TItemImage : int {
    iiReady = 0,    // check mark
    iiNotReady = 1, // cross
};

// "Detect picture" / "Detect change"; empty for any other value.
QString DetectTypeText(TDetectType detectType);
// "X = 10, Y = 20, Width = 300, Height = 200", or "Entire screen" when the item scans everything.
QString ScanAreaText(const TSearchItemData& item);
// Ready when it watches for change or its picture file exists.
TItemImage ItemImage(const TSearchItemData& item);

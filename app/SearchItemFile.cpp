/*
 * Reads and writes one search item as keys of the "Settings" section of a profile file through
 * TProfile, converting between QString and UTF-8 text at each call. LoadSearchItemFile fills a
 * fresh item with ReadKeys, falls back to an all-default read when that throws, then stamps the
 * file name. SaveSearchItemFile writes the same keys back to the item's FileName, and
 * SaveSearchItemActiveFlag rewrites only the active key. Key strings must match exactly between
 * reading and writing, including case as in "E-mail Subject", or a saved value is never read back.
 */
#include "app/SearchItemFile.h"

#include "platform/Profile.h"

namespace {

constexpr std::string_view Section = "Settings";

// QString::toStdString gives UTF-8, so names and paths with non-Latin characters survive the trip
// through the profile.
std::string Utf8(const QString& text) {
    return text.toStdString();
}

QString ReadText(const TProfile& profile, std::string_view key, const QString& defaultValue) {
    return QString::fromStdString(profile.ReadString(Section, key, Utf8(defaultValue)));
}

// Defaults come from three places: fixed values written here, the editor's values in defaults,
// and, for the e-mail fields, whatever item already holds, which in LoadSearchItemFile is a
// freshly constructed item.
void ReadKeys(const TProfile& profile, const TItemEditorDefaults& defaults, TSearchItemData& item) {
    item.SearchItemName = ReadText(profile, "Search item name", QStringLiteral("Unnamed search item"));
    item.Active = profile.ReadBool(Section, "Active", false);
    item.SearchPictureFileName = ReadText(profile, "Search picture file name",
                                          QStringLiteral("Please specify a search image file name..."));
    item.DifferenceTolerance =
        profile.ReadInteger(Section, "Difference tolerance", defaults.DifferenceTolerance);
    item.Log = profile.ReadBool(Section, "Log", defaults.Log);
    item.PlaySound = profile.ReadBool(Section, "Play sound", defaults.PlaySound);
    item.AudioFileName = ReadText(profile, "Audio file name", defaults.AudioFileName);
    item.AudioLoop = profile.ReadBool(Section, "Audio loop", defaults.AudioLoop);
    item.PopUpDialog = profile.ReadBool(Section, "Pop-up dialog", defaults.PopUpDialog);
    item.PopUpBalloon = profile.ReadBool(Section, "Pop-up notification", defaults.PopUpBalloon);
    item.SendEMail = profile.ReadBool(Section, "Send e-mail", defaults.SendEMail);
    // Unlike "Send e-mail", this key's default is fixed at true rather than taken from defaults.
    item.SendEMailOnce = profile.ReadBool(Section, "Send e-mail only once", true);
    item.AttachScreenshot = profile.ReadBool(Section, "Attach screenshot", false);
    item.CropSearchScreen = profile.ReadBool(Section, "Crop search screen", false);
    item.SearchScreenLeft = profile.ReadInteger(Section, "Search screen left", 0);
    item.SearchScreenTop = profile.ReadInteger(Section, "Search screen top", 0);
    item.SearchScreenWidth = profile.ReadInteger(Section, "Search screen width", 0);
    item.SearchScreenHeight = profile.ReadInteger(Section, "Search screen height", 0);
    item.RunCommand = profile.ReadBool(Section, "Run a command", defaults.RunCommand);
    item.RunCommandLogFileNameAsParam = profile.ReadBool(Section, "Run a command log file name as param",
                                                         defaults.RunCommandLogFileNameAsParam);
    item.RunCommandString = ReadText(profile, "Run a command string", defaults.RunCommandString);
    // Only the low byte is kept. Any kind other than "change" is searched for as a picture, so the list,
    // the scan and the next save all agree on what the item does.
    const auto detectType = static_cast<uint8_t>(profile.ReadInteger(Section, "Detect type", 0));
    item.DetectType = detectType == dtChange ? dtChange : dtPicture;
    item.DynamicChange = profile.ReadBool(Section, "Dynamic change", false);
    // As with the detect type, only the low byte survives: a stored 300 becomes 44.
    item.Transparency = static_cast<uint8_t>(profile.ReadInteger(Section, "Transparency", 0));
    item.ReportOnlyOnce = profile.ReadBool(Section, "Report only once", false);
    item.EmailFromName = ReadText(profile, "E-mail from name", item.EmailFromName);
    item.EmailFromAddress = ReadText(profile, "E-mail from", item.EmailFromAddress);
    item.EmailTo = ReadText(profile, "E-mail to", item.EmailTo);
    item.EmailCC = ReadText(profile, "E-mail cc", item.EmailCC);
    item.EmailSubject = ReadText(profile, "E-mail Subject", item.EmailSubject);
}

} // namespace

std::unique_ptr<TSearchItemData> LoadSearchItemFile(const QString& fileName,
                                                    const TItemEditorDefaults& defaults) {
    auto item = std::make_unique<TSearchItemData>();
    try {
        // The profile is opened on the UTF-8 file name; any std::exception from opening or reading
        // lands in the handler below.
        ReadKeys(TProfile(Utf8(fileName)), defaults, *item);
    } catch (const std::exception&) {
        // Loading never stops on a bad file: read as if it were missing, so every key gets its default.
        item = std::make_unique<TSearchItemData>();
        try {
            // A failure of this fallback read is swallowed too, and the item keeps what its
            // constructor and the partial read set.
            ReadKeys(TProfile(std::string()), defaults, *item);
        } catch (const std::exception&) {
        }
    }
    // Set after reading on both paths, so a later SaveSearchItemFile writes back to the file this
    // item came from.
    item->FileName = fileName;
    return item;
}

// Same key names and order as ReadKeys. The writes happen one after another, so if one throws, the
// keys after it keep their earlier values in the file.
void SaveSearchItemFile(const TSearchItemData& item, bool active) {
    TProfile profile(Utf8(item.FileName));
    profile.WriteString(Section, "Search item name", Utf8(item.SearchItemName));
    // The active state comes from the parameter, not from item.Active, so a caller can store
    // settings with a different on/off state.
    profile.WriteBool(Section, "Active", active);
    profile.WriteString(Section, "Search picture file name", Utf8(item.SearchPictureFileName));
    profile.WriteInteger(Section, "Difference tolerance", item.DifferenceTolerance);
    profile.WriteBool(Section, "Log", item.Log);
    profile.WriteBool(Section, "Play sound", item.PlaySound);
    profile.WriteString(Section, "Audio file name", Utf8(item.AudioFileName));
    profile.WriteBool(Section, "Audio loop", item.AudioLoop);
    profile.WriteBool(Section, "Pop-up dialog", item.PopUpDialog);
    profile.WriteBool(Section, "Pop-up notification", item.PopUpBalloon);
    profile.WriteBool(Section, "Send e-mail", item.SendEMail);
    profile.WriteBool(Section, "Send e-mail only once", item.SendEMailOnce);
    profile.WriteBool(Section, "Attach screenshot", item.AttachScreenshot);
    profile.WriteBool(Section, "Crop search screen", item.CropSearchScreen);
    profile.WriteInteger(Section, "Search screen left", item.SearchScreenLeft);
    profile.WriteInteger(Section, "Search screen top", item.SearchScreenTop);
    profile.WriteInteger(Section, "Search screen width", item.SearchScreenWidth);
    profile.WriteInteger(Section, "Search screen height", item.SearchScreenHeight);
    profile.WriteBool(Section, "Run a command", item.RunCommand);
    profile.WriteBool(Section, "Run a command log file name as param", item.RunCommandLogFileNameAsParam);
    profile.WriteString(Section, "Run a command string", Utf8(item.RunCommandString));
    // The enum is written as an integer; ReadKeys maps any value other than dtChange back to
    // dtPicture.
    profile.WriteInteger(Section, "Detect type", item.DetectType);
    profile.WriteBool(Section, "Dynamic change", item.DynamicChange);
    profile.WriteInteger(Section, "Transparency", item.Transparency);
    profile.WriteBool(Section, "Report only once", item.ReportOnlyOnce);
    profile.WriteString(Section, "E-mail from name", Utf8(item.EmailFromName));
    profile.WriteString(Section, "E-mail from", Utf8(item.EmailFromAddress));
    profile.WriteString(Section, "E-mail to", Utf8(item.EmailTo));
    profile.WriteString(Section, "E-mail cc", Utf8(item.EmailCC));
    profile.WriteString(Section, "E-mail Subject", Utf8(item.EmailSubject));
}

// Opens the profile for this one write; no other key is written.
void SaveSearchItemActiveFlag(const QString& fileName, bool active) {
    TProfile(Utf8(fileName)).WriteBool(Section, "Active", active);
}

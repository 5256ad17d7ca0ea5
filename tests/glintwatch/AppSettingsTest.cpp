/*
 * Tests how the program's general settings are saved and loaded through TProfile: the scan
 * options, the window placement, the selected item and the display scaling, which is only read.
 * Each loader gets fallbacks (the current options, or a default size and the screen size), so the
 * tests show which stored keys replace them and which malformed values are ignored. SaveSettings
 * writes every section in one call, and a later save for a maximised window keeps the normal
 * rectangle stored before. FitWindowToScreens then moves and shrinks a stored rectangle until it
 * lies on one of the given screens.
 */
#include "TestSupport.h"

#include "app/core/AppSettings.h"
#include "platform/Profile.h"

namespace {

class AppSettingsTest : public TDataFolderTest {
protected:
    std::string FileName() const { return (Root() + QStringLiteral("/glintwatch.ini")).toStdString(); }
};

TEST_F(AppSettingsTest, SavedSettingsLoadBack) {
    TProfile profile(FileName());
    // Zero minutes with 45 seconds, and a path with spaces and accents, check that edge values and
    // text beyond ASCII come back unchanged.
    const TGlobalOptions options{0, 45, true, QStringLiteral("/opt/after scan/\u00E9t\u00E9.sh")};
    // A negative X checks that stored coordinates are not clamped when saved or loaded.
    const TWindowPlacement window{-20, 30, 1111, 777, wsMinimized};
    SaveSettings(profile, options, window, {3, QStringLiteral(" \"Door\" \u00E9 ")});

    // The fallback is the default options, so every value checked below must come from the file.
    const TGlobalOptions loaded = LoadGlobalOptions(profile, TGlobalOptions{});
    EXPECT_EQ(loaded.ScanIntervalMinutes, 0);
    EXPECT_EQ(loaded.ScanIntervalSeconds, 45);
    EXPECT_TRUE(loaded.RunAfterScan);
    EXPECT_EQ(loaded.ProgramToRunAfterScan, options.ProgramToRunAfterScan);
    // The default size and the screen size only count when nothing is stored; here the stored
    // placement wins.
    const TWindowPlacement placement = LoadWindowPlacement(profile, 10, 10, 100, 100);
    EXPECT_EQ(placement.X, -20);
    EXPECT_EQ(placement.Y, 30);
    EXPECT_EQ(placement.Width, 1111);
    EXPECT_EQ(placement.Height, 777);
    EXPECT_EQ(placement.State, wsMinimized);
    EXPECT_EQ(profile.ReadInteger("Settings", "Selected item index", 0), 3);
    // Leading and trailing spaces and inner quotes must survive the trip.
    EXPECT_EQ(LoadSelectedItemName(profile), QStringLiteral(" \"Door\" \u00E9 "));
}

// The item selected at saving is found by its name: the rows are listed anew by name at every start.
TEST_F(AppSettingsTest, TheSelectedItemIsStoredByNameAndNoneStaysNone) {
    TProfile profile(FileName());
    // With no key stored there is no selection at all, which differs from an item whose name is
    // the empty string.
    EXPECT_EQ(LoadSelectedItemName(profile), std::nullopt);
    SaveSettings(profile, TGlobalOptions{}, TWindowPlacement{}, {0, QString()});
    EXPECT_EQ(LoadSelectedItemName(profile), QString()) << "the item named \"\"";
    // An index of -1 means no selection, so the name passed with it is not read back.
    SaveSettings(profile, TGlobalOptions{}, TWindowPlacement{}, {-1, QStringLiteral("ignored")});
    EXPECT_EQ(LoadSelectedItemName(profile), std::nullopt);
    // Written before names were stored: which item the index meant is unknown.
    WriteFile(QString::fromStdString(FileName()), "[Settings]\nSelected item index=2\n");
    EXPECT_EQ(LoadSelectedItemName(profile), std::nullopt);
}

TEST_F(AppSettingsTest, WithoutFileTheOptionsStayAndTheWindowIsCentred) {
    const TProfile profile(FileName());
    const TGlobalOptions current{7, 8, true, QStringLiteral("x")};
    // With no file, each loaded value is the one passed in as current.
    const TGlobalOptions loaded = LoadGlobalOptions(profile, current);
    EXPECT_EQ(loaded.ScanIntervalMinutes, 7);
    EXPECT_EQ(loaded.ScanIntervalSeconds, 8);
    EXPECT_TRUE(loaded.RunAfterScan);
    EXPECT_EQ(loaded.ProgramToRunAfterScan, QStringLiteral("x"));
    EXPECT_EQ(LoadGlobalOptions(profile, TGlobalOptions{}).ProgramToRunAfterScan,
              QStringLiteral("Specify an executable file..."));

    // Centred: (1280 - 1001) / 2 = 139 and (800 - 700) / 2 = 50, with the default size kept.
    const TWindowPlacement centred = LoadWindowPlacement(profile, 1001, 700, 1280, 800);
    EXPECT_EQ(centred.X, 139);
    EXPECT_EQ(centred.Y, 50);
    EXPECT_EQ(centred.Width, 1001);
    EXPECT_EQ(centred.Height, 700);
    EXPECT_EQ(centred.State, wsNormal);
    // A window larger than the screen: the division truncates toward zero.
    const TWindowPlacement larger = LoadWindowPlacement(profile, 1001, 901, 800, 600);
    EXPECT_EQ(larger.X, -100);
    EXPECT_EQ(larger.Y, -150);
}

TEST_F(AppSettingsTest, MalformedValuesKeepTheCurrentOnes) {
    WriteFile(
        QString::fromStdString(FileName()),
        "[Settings]\nScan interval minutes=five\nScan interval seconds=0x0A\n[Window]\nX=\nWidth=12px\n");
    const TProfile profile(FileName());
    const TGlobalOptions loaded = LoadGlobalOptions(profile, TGlobalOptions{});
    // five and 0x0A are both rejected, so the values of the default TGlobalOptions are kept.
    EXPECT_EQ(loaded.ScanIntervalMinutes, 1);
    EXPECT_EQ(loaded.ScanIntervalSeconds, 10);
    const TWindowPlacement placement = LoadWindowPlacement(profile, 400, 300, 1000, 1000);
    // The empty X counts as missing and is centred, (1000 - 400) / 2 = 300. 12px is rejected, so
    // the width stays at the default 400.
    EXPECT_EQ(placement.X, 300);
    EXPECT_EQ(placement.Width, 400);
}

TEST_F(AppSettingsTest, MaximisedWindowSavesOnlyItsState) {
    TProfile profile(FileName());
    SaveSettings(profile, TGlobalOptions{}, TWindowPlacement{5, 6, 700, 500, wsNormal},
                 {0, QStringLiteral("A")});
    // The second save is maximised with an empty selection, which stores index -1. Its rectangle
    // does not replace the normal one saved first.
    SaveSettings(profile, TGlobalOptions{}, TWindowPlacement{0, 0, 1280, 800, wsMaximized}, {});

    // Fallbacks of 1 would show up at once if the stored rectangle had been lost.
    const TWindowPlacement placement = LoadWindowPlacement(profile, 1, 1, 1, 1);
    EXPECT_EQ(placement.X, 5);
    EXPECT_EQ(placement.Y, 6);
    EXPECT_EQ(placement.Width, 700);
    EXPECT_EQ(placement.Height, 500);
    EXPECT_EQ(placement.State, wsMaximized);
    EXPECT_EQ(profile.ReadInteger("Settings", "Selected item index", 0), -1);
    // The keys are written in their order, the selected item last.
    EXPECT_EQ(profile.ReadSection("Settings"),
              (std::vector<std::string>{"Scan interval minutes", "Scan interval seconds",
                                        "Run a program after scan", "Program to run after scan",
                                        "Selected item index", "Selected item name"}));
    EXPECT_EQ(profile.ReadSection("Window"),
              (std::vector<std::string>{"X", "Y", "Width", "Height", "State"}));
}

// The value is put in the file by hand. LoadDisplayScaling gives 0 when there is no file.
TEST_F(AppSettingsTest, DisplayScalingIsReadOnly) {
    const TProfile missing(FileName());
    EXPECT_EQ(LoadDisplayScaling(missing), 0);
    WriteFile(QString::fromStdString(FileName()), "[Display]\nScaling=144\n");
    EXPECT_EQ(LoadDisplayScaling(TProfile(FileName())), 144);
}

} // namespace

// Stored placement against the screens' work areas: kept while on a screen, else moved onto the nearest
// one, and never larger than the screen it lands on (a huge stored size crashed the start).
TEST(FitWindowToScreensTest, PlacementLandsOnAScreen) {
    const QRect laptop(0, 0, 1366, 720);
    // The second screen starts where the laptop ends and 200 higher, so a window can lie partly on
    // each.
    const QRect right(1366, -200, 1920, 1080);
    // Worked cases. Far right and above: x is clamped to 1366 - 900 = 466 and y to 0. Nearest of
    // two: the right screen's edge gives 1366 + 1920 - 900 = 2386 and its top gives -200. Hanging
    // off the bottom: y becomes 720 - 600 = 120. Mostly on the second: moved to that screen's left
    // edge, 1366. A size of zero or less becomes 1 x 1. With no screen, only the width is capped,
    // at 16384.
    const struct {
        const char* Name;
        TWindowPlacement Stored;
        QList<QRect> Screens;
        QRect Expected;
    } cases[] = {
        {"on the screen", {100, 50, 900, 600}, {laptop}, QRect(100, 50, 900, 600)},
        {"on the second screen", {2000, 0, 800, 600}, {laptop, right}, QRect(2000, 0, 800, 600)},
        {"far right and above", {5000, -9999, 900, 600}, {laptop}, QRect(466, 0, 900, 600)},
        {"nearest of two screens", {5000, -9999, 900, 600}, {laptop, right}, QRect(2386, -200, 900, 600)},
        {"hanging off the bottom", {100, 500, 900, 600}, {laptop}, QRect(100, 120, 900, 600)},
        {"mostly on the second", {1200, 0, 800, 600}, {laptop, right}, QRect(1366, 0, 800, 600)},
        {"larger than the screen", {0, 0, 50000, 50000}, {laptop}, QRect(0, 0, 1366, 720)},
        {"int32 maximum size", {5000, -9999, 2147483647, 2147483647}, {laptop}, QRect(0, 0, 1366, 720)},
        {"int32 extremes", {2147483647, -2147483647 - 1, 900, 600}, {laptop}, QRect(466, 0, 900, 600)},
        {"screen not at the origin", {0, 0, 800, 600}, {QRect(0, 48, 1366, 672)}, QRect(0, 48, 800, 600)},
        {"no size stored", {10, 10, 0, -5}, {laptop}, QRect(10, 10, 1, 1)},
        {"no screen: size limited", {5000, 0, 2147483647, 900}, {}, QRect(5000, 0, 16384, 900)},
    };
    // The expected rectangle is compared whole, and the case name is printed when it fails.
    for (const auto& c : cases)
        EXPECT_EQ(FitWindowToScreens(c.Stored, c.Screens), c.Expected) << c.Name;
}

/*
 * Tests that TDetector switches on and off only when the conditions allow it, shows one dialog per
 * refusal and runs its hooks in a fixed order. Tests also cover how TSearchItemList::THold delays
 * row removal. The fixture loads the real matching library and wires every detector hook to append
 * a name to Steps, so a test compares Steps with the order it expects. Dialogs records each
 * message instead of showing it, and Texts() returns those messages in call order. The detector is
 * declared after the dialogs, binding and list it is built from, so all three exist before it is
 * constructed.
 */
#include "TestSupport.h"

#include "app/core/Detector.h"
#include "app/core/PictomatchBinding.h"
#include "app/core/SearchItemList.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>

namespace {

// String-literal concatenation with the build-time GW_BINARY_DIR gives the absolute path of the
// built library.
const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";

class DetectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        // A failed load stops the fixture here, and the binding's own error text becomes the
        // failure message.
        ASSERT_TRUE(Binding.Load(RealLibrary)) << Binding.LastError();
        Detector.SetHooks({.SaveSettings = [this] { Steps.push_back("save"); },
                           .CreateReferencePictures = [this] { Steps.push_back("create"); },
                           .FreeReferencePictures = [this] { Steps.push_back("free"); },
                           .StopSound = [this] { Steps.push_back("sound"); },
                           .AfterSwitch = [this] { Steps.push_back("after"); }});
    }
    // All three run-time flags start true, so a test can see that switching on resets them.
    void AddItem(bool checked) {
        auto item = std::make_unique<TSearchItemData>();
        item->AlreadyReported = item->DynamicAlreadyDetected = item->EMailAlreadySent = true;
        List.Append(std::move(item), checked, iiReady, {}, {}, {});
    }
    QStringList Texts() const {
        QStringList texts;
        for (const TDialogCall& call : Dialogs.Calls)
            texts << call.Text;
        return texts;
    }

    TScriptedDialogs Dialogs;
    TPictomatchBinding Binding;
    TSearchItemList List;
    TDetector Detector{Dialogs, Binding, List};
    std::vector<std::string> Steps;
};

} // namespace

// The first two refusals run no hook. Only the interval-0 hint frees and recreates the reference
// pictures, so Steps ends as exactly "free", "create". Each refusal leaves the detector off with
// its timer stopped.
TEST_F(DetectorTest, RefusalsChangeNothingAndSayWhy) {
    EXPECT_FALSE(Detector.Switch(1000));
    AddItem(false);
    EXPECT_FALSE(Detector.Switch(1000));
    List.SetChecked(0, true);
    EXPECT_FALSE(Detector.Switch(0));
    EXPECT_EQ(Texts(),
              (QStringList{
                  QStringLiteral("Error: search item list is empty!"),
                  QStringLiteral("Error: no item enabled in the search item list!"),
                  QStringLiteral("Hint: scan interval is 0, use middle-mouse-button clicking on the tray "
                                 "icon to scan the screen or please adjust scan interval to a non-zero "
                                 "value!"),
              }));
    for (const TDialogCall& call : Dialogs.Calls) {
        EXPECT_EQ(call.Icon, miError);
        EXPECT_EQ(call.Buttons, mbCancel);
    }
    // The hint still prepares reference pictures for scans started from the tray.
    EXPECT_EQ(Steps, (std::vector<std::string>{"free", "create"}));
    EXPECT_EQ(Detector.Status(), asOff);
    EXPECT_FALSE(Detector.TimerScan().isActive());

    // This binding is never loaded, so the detector built on it refuses for that reason even
    // though the list has a ticked item.
    TPictomatchBinding missing;
    TDetector withoutLibrary(Dialogs, missing, List);
    EXPECT_FALSE(withoutLibrary.Switch(1000));
    EXPECT_TRUE(
        Dialogs.Calls.back().Text.endsWith(QStringLiteral(" is not loaded, the screen cannot be searched!")));
}

// A second Switch call with the detector on turns it off, so Switch toggles. StatusChanged fires
// once per actual change, which gives 2 here.
TEST_F(DetectorTest, SwitchingOnResetsTheRunTimeFlagsAndTicksTheScan) {
    AddItem(true);
    AddItem(false);
    int statusChanges = 0;
    QObject::connect(&Detector, &TDetector::StatusChanged, [&] { ++statusChanges; });
    ASSERT_TRUE(Detector.Switch(20));
    EXPECT_EQ(Detector.Status(), asOn);
    EXPECT_EQ(Steps, (std::vector<std::string>{"save", "create", "after"}));
    // The flags are reset on every row, the unticked one included.
    for (int row = 0; row < List.Count(); ++row) {
        EXPECT_FALSE(List.Item(row)->AlreadyReported);
        EXPECT_FALSE(List.Item(row)->DynamicAlreadyDetected);
        EXPECT_FALSE(List.Item(row)->EMailAlreadySent);
    }
    int scans = 0;
    QObject::connect(&Detector, &TDetector::ScanRequested, [&] { ++scans; });
    QElapsedTimer waited;
    waited.start();
    // Waits for two ticks of the 20 ms timer, but gives up after 10 s so a stalled timer fails the
    // test instead of hanging it. Each processEvents call blocks for at most 50 ms.
    while (scans < 2 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GE(scans, 2);

    Steps.clear();
    ASSERT_TRUE(Detector.Switch(20));
    EXPECT_EQ(Detector.Status(), asOff);
    EXPECT_FALSE(Detector.TimerScan().isActive());
    EXPECT_EQ(Steps, (std::vector<std::string>{"free", "sound", "after"}));
    EXPECT_EQ(statusChanges, 2);
}

// What refuses switching on must not keep a running detector on: the button, the tray and
// GlintwatchDeActivate all switch off through here.
TEST_F(DetectorTest, AnOnDetectorSwitchesOffWhateverWouldRefuseSwitchingOn) {
    struct TCase {
        const char* Name;
        std::function<void(TSearchItemList&)> Change;
        int IntervalMs;
    };
    const TCase cases[] = {
        {"no item ticked", [](TSearchItemList& list) { list.SetChecked(0, false); }, 1000},
        {"list emptied", [](TSearchItemList& list) { list.Clear(); }, 1000},
        {"interval 0", [](TSearchItemList&) {}, 0},
    };
    // Each case starts from one ticked item with the detector on, then makes a change that would
    // refuse switching on. Switching off must still succeed with no dialog and the usual off
    // hooks.
    for (const TCase& each : cases) {
        SCOPED_TRACE(each.Name);
        List.Clear();
        AddItem(true);
        ASSERT_TRUE(Detector.Switch(1000));
        each.Change(List);
        Steps.clear();
        Dialogs.Calls.clear();
        EXPECT_TRUE(Detector.Switch(each.IntervalMs));
        EXPECT_EQ(Detector.Status(), asOff);
        EXPECT_FALSE(Detector.TimerScan().isActive());
        EXPECT_EQ(Texts(), QStringList());
        EXPECT_EQ(Steps, (std::vector<std::string>{"free", "sound", "after"}));
    }
}

// SetHooks replaces the whole set, so only SaveSettings is hooked here and nothing writes to
// Steps. The exception's text is the only dialog shown.
TEST_F(DetectorTest, AFailingStepIsShownAndTheSwitchStillCompletes) {
    AddItem(true);
    Detector.SetHooks(
        {.SaveSettings = [] { throw std::runtime_error("Cannot write to \"glintwatch.ini\""); }});
    ASSERT_TRUE(Detector.Switch(1000));
    EXPECT_EQ(Detector.Status(), asOn);
    EXPECT_TRUE(Detector.TimerScan().isActive());
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Cannot write to \"glintwatch.ini\"")});
}

// Remove and Clear under a hold keep every row and index in place; the rows go only when the
// outermost hold ends.
TEST(SearchItemListHoldTest, RowsRemovedDuringAHoldGoWhenTheLastHoldEnds) {
    TSearchItemList list;
    for (const char* name : {"a", "b", "c"}) {
        auto item = std::make_unique<TSearchItemData>();
        item->SearchItemName = QString::fromLatin1(name);
        list.Append(std::move(item), true, iiReady, QString::fromLatin1(name), {}, {});
    }
    // Taken before any hold, so the check after the holds can see whether the row's object was
    // freed once both the list and held let it go.
    std::weak_ptr<TSearchItemData> removed = list.SharedItem(1);
    {
        TSearchItemList::THold scan(list);
        const std::shared_ptr<TSearchItemData> held = list.SharedItem(1);
        {
            TSearchItemList::THold nested(list);
            list.Remove(1);
        }
        list.Remove(0);
        // Indexes stay what the scan saw.
        ASSERT_EQ(list.Count(), 3);
        // Row 1 still gives the same object after both removals, so a running scan's indexes stay
        // valid.
        EXPECT_EQ(list.Item(1), held.get());
    }
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0)->SearchItemName, QStringLiteral("c"));
    EXPECT_TRUE(removed.expired());

    {
        // Clear under a hold also waits: the count stays 1 until the hold ends.
        TSearchItemList::THold scan(list);
        list.Clear();
        EXPECT_EQ(list.Count(), 1);
    }
    EXPECT_EQ(list.Count(), 0);
}

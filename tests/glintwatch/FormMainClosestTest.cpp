/*
 * Drives the main form against a real X server to check what Test reports when the item's picture
 * differs slightly from what the screen shows. The fixture loads FreeImage and scripts the
 * dialogs, and Choices picks the choice boxes out of the recorded dialog calls. TEnvironmentValue
 * points DISPLAY at the test server and clears the capture variables for the test's scope, then
 * restores them when it ends.
 */
#include "TestProgram.h"
#include "TestSupport.h"

#include "app/core/PictomatchBinding.h"
#include "app/core/SearchItemFile.h"
#include "app/ui/FormMain.h"
#include "app/ui/ImageView.h"
#include "common/FreeImageLoader.h"
#include "support/TestBmp.h"
#include "support/XTestDisplay.h"

#include <QApplication>
#include <QPushButton>
#include <QSlider>

#include <optional>

namespace {

const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";

// Sets an environment variable for one scope.
class TEnvironmentValue {
public:
    // Records whether the variable was set, and its old value, before overwriting it, so the
    // destructor can put back either that value or its absence.
    TEnvironmentValue(const char* name, const std::optional<QByteArray>& value)
        : FName(name), FOld(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        Set(value);
    }
    // A variable that had not been set is unset again rather than left with an empty value.
    ~TEnvironmentValue() { Set(FOld); }

private:
    void Set(const std::optional<QByteArray>& value) {
        if (value)
            qputenv(FName, *value);
        else
            qunsetenv(FName);
    }
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* FName;
    std::optional<QByteArray> FOld;
};

class FormMainClosestTest : public TDataFolderTest {
protected:
    void SetUp() override {
        TDataFolderTest::SetUp();
        EnsureApplication();
        ASSERT_TRUE(LoadFreeImage()) << "FreeImage is needed to read pictures (Debian package libfreeimage3)";
    }

    // Points into Dialogs.Calls, so the results hold only until that vector is next changed; the
    // test reads them before it clears the calls.
    std::vector<const TDialogCall*> Choices() const {
        std::vector<const TDialogCall*> calls;
        for (const TDialogCall& call : Dialogs.Calls)
            if (call.Kind == TDialogCall::dkChoice)
                calls.push_back(&call);
        return calls;
    }

    TScriptedDialogs Dialogs;
};

// On a real X server a window shows a pattern; the item's picture is that pattern with 9 pixels 40 off in
// red. "Test" finds nothing: the box names the closest place on the desktop and both settings,
// "Show differences" marks the 9 pixels over the picture and shows the box again, "Use tolerance" puts 9
// into the slider and the item (not into its file), and the next test finds the picture.
TEST_F(FormMainClosestTest, TestOfAPictureNotFoundShowsItsClosestPlaceAndAppliesTheSettingChosen) {
    TTestXServer server;
    std::string error;
    // A 1024x768 screen at depth 24; if the server cannot start, the failure names the package to
    // install.
    ASSERT_TRUE(server.Start("1024x768x24", error)) << error << " (package xvfb)";
    const TEnvironmentValue display("DISPLAY", QByteArray::fromStdString(server.Name()));
    // Both capture variables are unset for this scope, so no outer setting steers the program away
    // from the server's desktop.
    const TEnvironmentValue noFile("GLINTWATCH_CAPTURE_FILE", std::nullopt);
    const TEnvironmentValue noChoice("GLINTWATCH_CAPTURE", std::nullopt);
    // The window's corner is the place both the closest match and the later find are expected at:
    // 610x420.
    constexpr int16_t X = 610, Y = 420;
    constexpr uint16_t Width = 48, Height = 32;
    TTestWindow window(server.Name(), X, Y, Width, Height);
    ASSERT_TRUE(window.Error().empty()) << window.Error();
    const std::vector<uint32_t> shown = TestPattern(Width, Height, 7);
    window.Show(shown);

    std::vector<uint32_t> picture;
    for (const uint32_t pixel : shown)
        picture.push_back(0xFF000000u | (pixel & 0xFFFFFFu)); // as captured: opaque
    std::vector<QPoint> changed;
    for (int k = 1; k <= 9; ++k) {
        // Steps of 157 through the 48 × 32 = 1536 pixels; 9 × 157 = 1413 stays below 1536, so all
        // nine are distinct, e.g. k = 1 gives i = 157, which is x 13, y 3.
        const int i = k * 157 % (Width * Height);
        const uint32_t red = (picture[i] >> 16) & 0xFF;
        // Red moves 40 towards the middle of its range, so it stays within 0..255: 200 becomes 160
        // and 100 becomes 140. That makes 40 the largest channel difference the box reports.
        picture[i] = (picture[i] & 0xFF00FFFFu) | (red >= 128 ? red - 40 : red + 40) << 16;
        changed.emplace_back(i % Width, i / Width);
    }
    const QString pictureFile = Root() + QStringLiteral("/pattern.bmp");
    WriteFile(pictureFile, QByteArray::fromStdString(EncodeBmp32(Width, Height, picture)));
    const QString itemFile = ItemsFolder() + QStringLiteral("Pattern.gwsi");
    WriteFile(itemFile, "[Settings]\nSearch item name=Pattern\nSearch picture file name=" +
                            pictureFile.toUtf8() + "\nLog=0\nPlay sound=0\nPop-up notification=0\n");

    TPictomatchBinding binding;
    ASSERT_TRUE(binding.Load(RealLibrary)) << binding.LastError();
    auto form = MakeProgram(Dialogs, binding);
    TFormMain& f = *form;
    f.show();
    QApplication::processEvents();
    f.SearchItems().Select(0);
    ASSERT_TRUE(Control<QPushButton>(f, "ButtonTest")->isEnabled());
    // Dialogs from startup are dropped, so only the boxes from this click are counted.
    Dialogs.Calls.clear();
    // The answers are used in order: the first box gets "Show differences", which shows the box
    // again, and that second box gets "Use tolerance".
    Dialogs.ChoiceAnswers = {QStringLiteral("Show differences"), QStringLiteral("Use tolerance")};
    Control<QPushButton>(f, "ButtonTest")->click();

    const std::vector<const TDialogCall*> boxes = Choices();
    // On a wrong count, the first recorded text is printed to show what came instead.
    ASSERT_EQ(boxes.size(), 2u) << (Dialogs.Calls.empty() ? std::string()
                                                          : Dialogs.Calls[0].Text.toStdString());
    const QString text = boxes[0]->Text;
    // 1536 is 48 × 32, every pixel of the picture.
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("No detected images.\r\n\r\nThe closest place is at 610x420: 9 of "
                                       "1536 pixels differ; the item allows 0.")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("The largest channel difference there is 40.")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("\r\nA difference tolerance of 9 pixels would find it, and no other place.\r\n")));
    EXPECT_TRUE(text.endsWith(
        QStringLiteral("\r\nAn ARGB transparency of 40 values would find it, and no other place.")));
    EXPECT_EQ(boxes[0]->Captions,
              QStringList({QStringLiteral("Use tolerance 9"), QStringLiteral("Use transparency 40"),
                           QStringLiteral("Show differences"), QStringLiteral("OK")}));
    // The repeated box keeps the text, but "Show differences" is dropped from its buttons.
    EXPECT_EQ(boxes[1]->Text, text);
    EXPECT_EQ(boxes[1]->Captions, QStringList({QStringLiteral("Use tolerance 9"),
                                               QStringLiteral("Use transparency 40"), QStringLiteral("OK")}));

    // The order of the marked pixels is not part of the contract, so both lists are sorted by row
    // and then by column before they are compared.
    std::vector<QPoint> marked = Control<TImageView>(f, "ImgView321SearchFor")->MarkedPixels();
    const auto byPlace = [](const QPoint& a, const QPoint& b) {
        return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x());
    };
    std::sort(marked.begin(), marked.end(), byPlace);
    std::sort(changed.begin(), changed.end(), byPlace);
    EXPECT_EQ(marked, changed);
    // The picture keeps its own width while the differences are marked over it.
    EXPECT_EQ(Control<TImageView>(f, "ImgView321SearchFor")->Bitmap().Width(), Width);

    EXPECT_EQ(Control<QSlider>(f, "TrackBarDiffTolerance")->value(), 9);
    // The chosen tolerance reaches the item's data in memory as well as the slider.
    EXPECT_EQ(f.SearchItems().List().Item(0)->DifferenceTolerance, 9);
    EXPECT_FALSE(ReadFile(itemFile).contains("Difference tolerance=9")) << "saved only by the save command";

    Dialogs.Calls.clear();
    Control<QPushButton>(f, "ButtonTest")->click();
    // With tolerance 9 the picture is found, so a single result dialog is expected instead of a
    // choice box.
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_TRUE(Dialogs.Calls[0].Text.contains(QStringLiteral("Found at position: 610x420 difference: 9")))
        << Dialogs.Calls[0].Text.toStdString();

    form.reset(); // before its display goes
}

} // namespace

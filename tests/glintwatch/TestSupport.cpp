/*
 * Implements the shared test helpers. One QApplication lives for the whole run inside a gtest
 * global environment. Each data-folder test saves the XDG variables, points them at its temporary
 * root and restores them afterwards. TScriptedDialogs records every call in Calls, then answers
 * from the front of the matching queue, or cancels when that queue is empty.
 */
#include "TestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <memory>

namespace {

// Returns nullopt only when the variable is unset, so Restore can tell unset apart from set but
// empty.
std::optional<QByteArray> Take(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

void Restore(const char* name, const std::optional<QByteArray>& value) {
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

// TearDown destroys the QApplication after all tests. ScreenConfigFolder lives as long as the
// environment, so the screen file stays readable.
class TApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override { Application.reset(); }
    std::unique_ptr<QApplication> Application;
    QTemporaryDir ScreenConfigFolder;
};

// AddGlobalTestEnvironment keeps the object and returns the same pointer. This runs during static
// initialisation, before any test.
TApplicationEnvironment* const ApplicationEnvironment = static_cast<TApplicationEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new TApplicationEnvironment)); // gtest owns it

} // namespace

// Returns early once made, so the platform string is never extended twice. A variable the caller
// already set is kept. All of them must be set before QApplication exists, because the platform is
// chosen when it is constructed.
void EnsureApplication() {
    if (ApplicationEnvironment->Application)
        return;
    // The program's own choice of media backend.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    // Widgets without a display: the tests never need a real screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen screen is 800 x 600 unless told otherwise; the window is made for a common laptop.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        // The JSON describes one screen at 0, 0 with TestScreenSize, 1366 x 768, at 96 dpi and
        // ratio 1.
        const QString config =
            ApplicationEnvironment->ScreenConfigFolder.filePath(QStringLiteral("screens.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": )" +
                       QByteArray::number(TestScreenSize.width()) + R"(, "height": )" +
                       QByteArray::number(TestScreenSize.height()) +
                       R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    }
    // Static, because QApplication keeps argc and argv, which must outlive it. The name becomes
    // the application name used for the settings file.
    static int argc = 1;
    static char name[] = "glintwatch_tests";
    static char* argv[] = {name, nullptr};
    ApplicationEnvironment->Application = std::make_unique<QApplication>(argc, argv);
}

// The first two bytes are skipped without checking them. An odd trailing byte is dropped: 7 bytes
// give (7 - 2) / 2 = 2 characters. An unreadable file, or one under 2 bytes, gives an empty text.
QString Utf16LogText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return bytes.size() < 2 ? QString()
                            : QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                                 (bytes.size() - 2) / 2);
}

// WaitForMoreEvents blocks up to 50 ms for an event, so the loop does not spin.
bool ProcessEventsUntil(const std::function<bool()>& done, int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// Old values are saved before being overwritten. An invalid temporary folder stops the test before
// anything changes.
void TDataFolderTest::SetUp() {
    ASSERT_TRUE(FRoot.isValid());
    FOldData = Take("XDG_DATA_HOME");
    FOldConfig = Take("XDG_CONFIG_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(FRoot.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FRoot.path() + QStringLiteral("/config")));
}

void TDataFolderTest::TearDown() {
    Restore("XDG_DATA_HOME", FOldData);
    Restore("XDG_CONFIG_HOME", FOldConfig);
}

// mkpath also makes the missing parent folders.
QString TDataFolderTest::ItemsFolder() const {
    const QString folder = FRoot.path() + QStringLiteral("/data/Corvane/Glintwatch/Search items/");
    QDir().mkpath(folder);
    return folder;
}

// A failed open is reported as a test failure, and the path is still returned.
QString TDataFolderTest::WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    return path;
}

QByteArray TDataFolderTest::ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Records the call, then takes the next scripted answer. With none left, the box answers Cancel if
// it offers one, else OK.
TMsgButton TScriptedDialogs::MessageBox(const QString& text, TMsgIcon icon, TMsgButtons buttons,
                                        TMsgButton defaultButton) {
    Calls.push_back({TDialogCall::dkMessage, text, icon, buttons, defaultButton, {}, {}, {}, {}});
    if (!MessageAnswers.empty()) {
        const TMsgButton answer = MessageAnswers.front();
        MessageAnswers.pop_front();
        return answer;
    }
    return (buttons & mbCancel) != 0 ? mbCancel : mbOK;
}

// Answers are matched against the captions as prefixes, in caption order, and the first match
// wins. The answer is used up even when nothing matches. In that case, or with no answers left,
// the last index is returned, which is -1 for no captions.
int TScriptedDialogs::ChoiceBox(const QString& text, TMsgIcon icon, const QStringList& captions) {
    TDialogCall call{TDialogCall::dkChoice, text, icon, mbNone, mbNone, {}, {}, {}, captions};
    Calls.push_back(call);
    if (!ChoiceAnswers.empty()) {
        const QString answer = ChoiceAnswers.front();
        ChoiceAnswers.pop_front();
        for (int k = 0; k < captions.size(); ++k)
            if (captions[k].startsWith(answer))
                return k;
    }
    return static_cast<int>(captions.size()) - 1;
}

// The proposed value is recorded before it changes. An empty queue cancels and leaves the value as
// it was.
bool TScriptedDialogs::InputQuery(const QString& caption, const QString& prompt, QString& value) {
    Calls.push_back({TDialogCall::dkQuery, prompt, miInformation, mbNone, mbNone, caption, value, {}, {}});
    if (QueryAnswers.empty())
        return false;
    const std::optional<QString> answer = QueryAnswers.front();
    QueryAnswers.pop_front();
    if (answer)
        value = *answer;
    return answer.has_value();
}

bool TScriptedDialogs::OpenFileDialog(const QString& filter, QString& fileName) {
    Calls.push_back({TDialogCall::dkOpenFile, {}, miInformation, mbNone, mbNone, {}, fileName, filter, {}});
    return TakeFileAnswer(fileName);
}

// The default extension is neither recorded nor used.
bool TScriptedDialogs::SaveFileDialog(const QString& filter, const QString&, QString& fileName) {
    Calls.push_back({TDialogCall::dkSaveFile, {}, miInformation, mbNone, mbNone, {}, fileName, filter, {}});
    return TakeFileAnswer(fileName);
}

// A nullopt answer is used up and cancels, leaving fileName unchanged.
bool TScriptedDialogs::TakeFileAnswer(QString& fileName) {
    if (FileAnswers.empty())
        return false;
    const std::optional<QString> answer = FileAnswers.front();
    FileAnswers.pop_front();
    if (answer)
        fileName = *answer;
    return answer.has_value();
}

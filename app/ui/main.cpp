// glintwatch: the screen monitor.
#include "app/core/AppSettings.h"
#include "app/core/GlintwatchApp.h"
#include "app/core/PictomatchBinding.h"
#include "app/core/ProgramInfo.h"
#include "app/core/SettingsFolder.h"
#include "app/core/StartupArguments.h"
#include "app/ui/AppIcons.h"
#include "app/ui/FormMain.h"
#include "app/ui/FormScaling.h"
#include "app/ui/QtDialogs.h"
#include "app/ui/ScreenGeometry.h"
#include "common/FreeImageLoader.h"
#include "platform/MemoryPolicy.h"
#include "platform/Profile.h"
#include "platform/TerminationSignal.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Before any thread exists, so every thread leaves the termination signals to the descriptor.
    TTerminationSignal termination;
    KeepFreedMemoryForReuse();
    TPictomatchBinding pictomatch;
    pictomatch.Load();
    // The program's own binding, for the screenshot that e-mails carry; without it they carry an empty one.
    LoadFreeImage();
    // Read before Qt takes its own options out of the argument list.
    switch (StartupRequest(argc, argv)) {
    case srHelp:
        std::fputs(StartupHelpText(), stdout);
        return 0;
    case srVersion:
        std::printf("glintwatch (%s) %s\n", qPrintable(ProgramInfo::Name()),
                    qPrintable(ProgramInfo::Version()));
        return 0;
    case srRun:
        break;
    }
    const bool startMinimized = IsStartMinimized(argc, argv);

    // Sound through GStreamer: the other media backend crashes on a machine without an audio device.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");

    int result = 0;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("glintwatch"));
        QApplication::setApplicationDisplayName(QStringLiteral("Glintwatch"));
        QApplication::setOrganizationName(QStringLiteral("Corvane"));
        QApplication::setApplicationVersion(ProgramInfo::Version());
        // Ties the windows to the installed menu entry, and shows its icon (drawn here when no theme has it).
        QGuiApplication::setDesktopFileName(QStringLiteral("glintwatch"));
        QApplication::setWindowIcon(QIcon::fromTheme(
            QStringLiteral("glintwatch"),
            QIcon(QPixmap::fromImage(LoadAppIconImage(QStringLiteral("08TRAYICONON"), 256)))));

        // A session that ends, or a kill, closes the program as "Quit" does instead of cutting it off.
        QSocketNotifier terminationNotifier(termination.Descriptor(), QSocketNotifier::Read);
        // It can come while the start-up still runs events of its own (the splash, a box), when no main
        // loop is there to end yet: then the main loop is never entered.
        bool terminated = false;
        QObject::connect(&terminationNotifier, &QSocketNotifier::activated, [&termination, &terminated] {
            if (termination.Acknowledge() != 0) {
                terminated = true;
                QCoreApplication::exit(0);
            }
        });

        // Read only; nothing writes it.
        SetProgramScaling(StartupScaling(LoadDisplayScaling(TProfile(GetSettingsFileName().toStdString()))));

        TQtDialogs dialogs;
        TGlintwatchApp app(dialogs, pictomatch, &GetMonitorGeometry);
        TFormMain formMain(app, startMinimized);
        dialogs.SetParent(&formMain);
        formMain.ShowAtStartup();
        if (!terminated)
            result = QApplication::exec();
    }
    // Last, after every window that could call into it is gone.
    pictomatch.Unload();
    UnloadFreeImage();
    return result;
}

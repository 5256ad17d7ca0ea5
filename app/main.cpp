// glintwatch: the screen monitor.
#include "app/FormMain.h"
#include "app/PictomatchBinding.h"
#include "app/QtDialogs.h"

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

std::atomic<bool> TerminationRequested{false};

void RequestTermination(int) {
    TerminationRequested.store(true);
}

} // namespace

int main(int argc, char* argv[]) {
    LoadPictomatch();
    // Read before Qt takes its own options out of the argument list.
    const bool startMinimized = argc > 1 && std::strcmp(argv[1], "-startminimized") == 0;

    int result = 0;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("glintwatch"));
        QApplication::setApplicationDisplayName(QStringLiteral("Glintwatch"));
        QApplication::setOrganizationName(QStringLiteral("Corvane"));
        QApplication::setApplicationVersion(QStringLiteral(GW_VERSION));

        // A session that ends, or a kill, closes the program as "Quit" does instead of cutting it off.
        std::signal(SIGTERM, RequestTermination);
        std::signal(SIGINT, RequestTermination);
        QTimer terminationWatch;
        QObject::connect(&terminationWatch, &QTimer::timeout, [] {
            if (TerminationRequested.load())
                QCoreApplication::exit(0);
        });
        terminationWatch.start(200);

        TQtDialogs dialogs;
        TFormMain formMain(dialogs, Pictomatch(), startMinimized);
        dialogs.SetParent(&formMain);
        formMain.ShowAtStartup();
        result = QApplication::exec();
    }
    UnloadPictomatch();
    return result;
}

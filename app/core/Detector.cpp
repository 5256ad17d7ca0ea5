#include "app/core/Detector.h"

#include "app/core/PictomatchBinding.h"
#include "app/core/SearchItemList.h"

#include <exception>

namespace {

// The boxes of a refused switch: error icon, one Cancel button.
void Refuse(TDialogs& dialogs, const QString& text) {
    dialogs.MessageBox(text, miError, mbCancel);
}

} // namespace

TDetector::TDetector(TDialogs& dialogs, const TPictomatchBinding& pictomatch, TSearchItemList& items,
                     QObject* parent)
    : QObject(parent), FDialogs(dialogs), FPictomatch(pictomatch), FItems(items) {
    connect(&FTimerScan, &QTimer::timeout, this, &TDetector::ScanRequested);
}

QString TDetector::LibraryMissingText() const {
    return QStringLiteral("Error: %1 is not loaded, the screen cannot be searched!")
        .arg(QString::fromStdString(FPictomatch.SoughtFileName()));
}

void TDetector::Run(const std::function<void()>& hook) {
    if (!hook)
        return;
    // A failing step (a settings file that cannot be written) is reported but must not leave the
    // detector half switched.
    try {
        hook();
    } catch (const std::exception& error) {
        FDialogs.MessageBox(QString::fromUtf8(error.what()), miError, mbOK);
    }
}

bool TDetector::Switch(int intervalMs) {
    // The refusals guard switching on only: a detector that is on must always be able to go off, also
    // after its last item was unticked or deleted, or its interval set to 0.
    if (FStatus == asOff && !Refused(intervalMs)) {
        FStatus = asOn;
        Run(FHooks.SaveSettings);
        for (int row = 0; row < FItems.Count(); ++row) {
            TSearchItemData* item = FItems.Item(row);
            item->EMailAlreadySent = false;
            item->AlreadyReported = false;
            item->DynamicAlreadyDetected = false;
        }
        Run(FHooks.CreateReferencePictures);
        FTimerScan.start(intervalMs);
    } else if (FStatus == asOn) {
        FStatus = asOff;
        Run(FHooks.FreeReferencePictures);
        FTimerScan.stop();
        Run(FHooks.StopSound);
    } else {
        return false;
    }
    Run(FHooks.AfterSwitch);
    emit StatusChanged(FStatus);
    return true;
}

void TDetector::ResumeScanning() {
    // The user may have switched the detector off while it was paused.
    if (FStatus == asOn)
        FTimerScan.start();
}

bool TDetector::Refused(int intervalMs) {
    // Without the library nothing can be searched, so no scan may ever start.
    if (!FPictomatch.Loaded()) {
        Refuse(FDialogs, LibraryMissingText());
        return true;
    }
    if (FItems.Count() == 0) {
        Refuse(FDialogs, QStringLiteral("Error: search item list is empty!"));
        return true;
    }
    bool anyChecked = false;
    for (int row = 0; row < FItems.Count() && !anyChecked; ++row)
        anyChecked = FItems.Checked(row);
    if (!anyChecked) {
        Refuse(FDialogs, QStringLiteral("Error: no item enabled in the search item list!"));
        return true;
    }
    if (intervalMs < 1) {
        Refuse(FDialogs,
               QStringLiteral("Hint: scan interval is 0, use middle-mouse-button clicking on the tray icon "
                              "to scan the screen or please adjust scan interval to a non-zero value!"));
        // Scans started from the tray still need reference pictures.
        Run(FHooks.FreeReferencePictures);
        Run(FHooks.CreateReferencePictures);
        return true;
    }
    return false;
}

// The scan: the core's scan cycle, driven by the timer and the "Test" button, reporting to this window.
#include "app/ui/FormMain.h"

#include "app/core/PictomatchBinding.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>

void TFormMain::ButtonTestClick() {
    if (!FPictomatch.Loaded()) {
        FDialogs.MessageBox(FDetector->LibraryMissingText(), miError, mbCancel);
        return;
    }
    const int row = FSearchItems->SelectedIndex();
    const TSearchItemData* item = FSearchItems->List().Item(row);
    if (item == nullptr)
        return;
    if (item->DetectType != dtPicture) {
        ScanScreen(true, row);
        return;
    }
    // The picture tested is the one the editor names, saved or not.
    const QString picture = EditSearchForPicture->text();
    if (!QFileInfo(picture).isFile()) {
        FDialogs.MessageBox(QStringLiteral("Error: search for picture does not exists!"), miError, mbCancel);
        return;
    }
    FSearchItems->TestWithPicture(row, picture, [this, row] { ScanScreen(true, row); });
}

void TFormMain::TimerScanTimer() {
    ScanScreen(false, -1);
}

void TFormMain::ScanScreen(bool testMode, int testIndex) {
    FScanCycle->ScanScreen(testMode, testIndex);
}

void TFormMain::SetProgress(int position) {
    if (ProgressBar1->value() != position)
        ProgressBar1->setValue(position);
}

void TFormMain::ReportDetection(TSearchItemData& item, TDetectionKind kind, int32_t matchCount,
                                int64_t elapsedMilliseconds, const QString& positionText,
                                const TScanPicture& capture) {
    FDetectionReporter.ReportDetection(item, kind, matchCount, elapsedMilliseconds, positionText, capture);
}

void TFormMain::RunAfterScan(const QString& lastReportText) {
    ::RunAfterScan(CheckBoxRunAfterScan->isChecked(), EditRunAfterScan->text(), lastReportText);
}

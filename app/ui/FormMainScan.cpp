// The scan: the core's scan cycle, driven by the timer and the "Test" button, reporting to this window.
#include "app/ui/FormMain.h"

#include "app/core/PictomatchBinding.h"
#include "app/ui/ImageView.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>

void TFormMain::ButtonTestClick() {
    if (!FPictomatch.Loaded()) {
        FDialogs.MessageBox(FDetector->LibraryMissingText(), miError, mbCancel);
        return;
    }
    const TSearchItemPtr item = FSearchItems->SelectedItem();
    if (item == nullptr)
        return;
    if (item->DetectType != dtPicture) {
        ScanScreen(true, item);
        return;
    }
    // The picture tested is the one the editor names, saved or not.
    const QString picture = EditSearchForPicture->text();
    if (!QFileInfo(picture).isFile()) {
        FDialogs.MessageBox(QStringLiteral("Error: search for picture does not exists!"), miError, mbCancel);
        return;
    }
    FSearchItems->TestWithPicture(item, picture, [this, item] { ScanScreen(true, item); });
}

void TFormMain::TimerScanTimer() {
    ScanScreen(false, nullptr);
}

void TFormMain::ScanScreen(bool testMode, const TSearchItemPtr& testItem) {
    FScanCycle->ScanScreen(testMode, testItem);
}

void TFormMain::SetProgress(int position) {
    if (ProgressBar1->value() != position)
        ProgressBar1->setValue(position);
}

void TFormMain::TestFoundNothing(const TNothingFound& nothing) {
    const TSearchItemData* tested = &nothing.Item;
    TClosestMatchReport::TActions actions;
    actions.Progress = [this](int position) { SetProgress(position); };
    actions.ShowDifferences = [this, tested](const TBitmap32& picture, const TClosestMatchPlace& place) {
        if (FEditedItem.get() != tested)
            return; // the editor shows another item by now
        std::vector<QPoint> marked;
        for (const TPoint& p : place.DifferingPixels)
            marked.emplace_back(p.X, p.Y);
        ImgView321SearchFor->SetBitmap(picture);
        ImgView321SearchFor->MarkPixels(marked);
    };
    const TClosestOutcome outcome = FClosestMatchReport.Run(nothing, actions);
    // Into the sliders, which put it into the item at once; the item's file waits for the save.
    if (FEditedItem.get() != tested)
        return;
    if (outcome.Choice == ccUseTolerance)
        TrackBarDiffTolerance->setValue(outcome.Match.Place.ToleranceNeeded);
    else if (outcome.Choice == ccUseTransparency)
        TrackBarTransparency->setValue(outcome.Match.Place.ChannelToleranceNeeded);
}

void TFormMain::ReportDetection(TSearchItemData& item, TDetectionKind kind, int32_t matchCount,
                                int64_t elapsedMilliseconds, const QString& positionText,
                                const TScanPicture& capture) {
    FDetectionReporter.ReportDetection(item, kind, matchCount, elapsedMilliseconds, positionText, capture);
}

void TFormMain::RunAfterScan(const QString& lastReportText) {
    ::RunAfterScan(CheckBoxRunAfterScan->isChecked(), EditRunAfterScan->text(), lastReportText);
}

// The window's part in a scan: "Test" for the selected item, the progress bar, and the closest place of a
// picture that "Test" did not find.
#include "app/ui/FormMain.h"

#include "app/ui/ImageView.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>

void TFormMain::ButtonTestClick() {
    // The picture tested is the one the editor names, saved or not.
    FApp.TestItem(FSearchItems->SelectedItem(), EditSearchForPicture->text());
}

void TFormMain::SetProgress(int position) {
    if (ProgressBar1->value() != position)
        ProgressBar1->setValue(position);
}

void TFormMain::ShowClosestDifferences(const TSearchItemData& tested, const TBitmap32& picture,
                                       const TClosestMatchPlace& place) {
    if (FEditedItem.get() != &tested)
        return; // the editor shows another item by now
    std::vector<QPoint> marked;
    for (const TPoint& p : place.DifferingPixels)
        marked.emplace_back(p.X, p.Y);
    ImgView321SearchFor->SetBitmap(picture);
    ImgView321SearchFor->MarkPixels(marked);
}

void TFormMain::UseClosestOutcome(const TSearchItemData& tested, const TClosestOutcome& outcome) {
    // Into the sliders, which put it into the item at once; the item's file waits for the save.
    if (FEditedItem.get() != &tested)
        return;
    if (outcome.Choice == ccUseTolerance)
        TrackBarDiffTolerance->setValue(outcome.Match.Place.ToleranceNeeded);
    else if (outcome.Choice == ccUseTransparency)
        TrackBarTransparency->setValue(outcome.Match.Place.ChannelToleranceNeeded);
}

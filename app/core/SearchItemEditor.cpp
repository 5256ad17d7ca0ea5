#include "app/core/SearchItemEditor.h"

#include "common/FreeImageLoader.h"
#include "platform/AtomicFile.h"
#include "platform/BmpFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <stdexcept>

TItemEditorValues EditorValuesOf(const TSearchItemData& item) {
    TItemEditorValues values;
    values.SearchPictureFileName = item.SearchPictureFileName;
    values.DifferenceTolerance = std::clamp(item.DifferenceTolerance, 0, DiffToleranceMax);
    values.Transparency = std::clamp<int32_t>(item.Transparency, 0, TransparencyMax);
    values.Log = item.Log;
    values.PlaySound = item.PlaySound;
    values.AudioLoop = item.AudioLoop;
    values.AudioFileName = item.AudioFileName;
    values.PopUpDialog = item.PopUpDialog;
    values.PopUpBalloon = item.PopUpBalloon;
    values.SendEMail = item.SendEMail;
    values.SendEMailOnce = item.SendEMailOnce;
    values.AttachScreenshot = item.AttachScreenshot;
    values.RunCommand = item.RunCommand;
    values.RunCommandString = item.RunCommandString;
    values.RunCommandLogFileNameAsParam = item.RunCommandLogFileNameAsParam;
    values.ReportOnlyOnce = item.ReportOnlyOnce;
    // Any other kind read from a file shows as neither: the radio buttons then keep their state.
    values.DetectPicture = item.DetectType != dtChange;
    values.DynamicChange = item.DynamicChange;
    return values;
}

void ApplyEditorValues(const TItemEditorValues& values, TSearchItemData& item) {
    item.SearchPictureFileName = values.SearchPictureFileName;
    item.DifferenceTolerance = values.DifferenceTolerance;
    item.Log = values.Log;
    item.PlaySound = values.PlaySound;
    item.AudioFileName = values.AudioFileName;
    item.AudioLoop = values.AudioLoop;
    item.PopUpDialog = values.PopUpDialog;
    item.PopUpBalloon = values.PopUpBalloon;
    item.SendEMail = values.SendEMail;
    item.SendEMailOnce = values.SendEMailOnce;
    item.AttachScreenshot = values.AttachScreenshot;
    item.RunCommand = values.RunCommand;
    item.RunCommandLogFileNameAsParam = values.RunCommandLogFileNameAsParam;
    item.RunCommandString = values.RunCommandString;
    item.ReportOnlyOnce = values.ReportOnlyOnce;
    item.DetectType = values.DetectPicture ? dtPicture : dtChange;
    item.DynamicChange = values.DynamicChange;
}

bool TestButtonEnabled(const TSearchItemData& item) {
    return item.DetectType == dtPicture && QFileInfo(item.SearchPictureFileName).isFile();
}

TEditorEnabling EditorEnabling(const TSearchItemData* selected, bool detectPictureChecked) {
    TEditorEnabling enabling;
    enabling.Pages = selected != nullptr;
    enabling.PictureControls = detectPictureChecked;
    enabling.Test = selected != nullptr && detectPictureChecked && TestButtonEnabled(*selected);
    return enabling;
}

QString ScanAreaSetText(const TSearchItemData& item) {
    return QStringLiteral("Scan area set: %1 x %2\r\nSize: %3 x %4")
        .arg(item.SearchScreenLeft)
        .arg(item.SearchScreenTop)
        .arg(item.SearchScreenWidth)
        .arg(item.SearchScreenHeight);
}

void StoreRegion(const TPictureRegion& region, TSearchItemData& item) {
    item.SearchScreenLeft = region.Left;
    item.SearchScreenTop = region.Top;
    item.SearchScreenWidth = region.Width;
    item.SearchScreenHeight = region.Height;
}

TPictureRegion StoredRegionOf(const TSearchItemData& item) {
    return {item.SearchScreenLeft, item.SearchScreenTop, item.SearchScreenWidth, item.SearchScreenHeight};
}

bool CropPicture(const TBitmap32& source, const TPictureRegion& region, TBitmap32& cropped) {
    const int32_t left = std::max(region.Left, 0);
    const int32_t top = std::max(region.Top, 0);
    const int32_t right = std::min<int64_t>(int64_t{region.Left} + region.Width, source.Width());
    const int32_t bottom = std::min<int64_t>(int64_t{region.Top} + region.Height, source.Height());
    if (right <= left || bottom <= top)
        return false;
    TBitmap32 result;
    result.SetSizeForOverwrite(right - left, bottom - top);
    for (int32_t y = top; y < bottom; ++y)
        std::memcpy(result.ScanLine(y - top), source.ScanLine(y) + left,
                    static_cast<size_t>(right - left) * sizeof(uint32_t));
    cropped.Assign(result);
    return true;
}

bool LoadSearchPicture(const QString& fileName, TBitmap32& picture) {
    int32_t format = 0, width = 0, height = 0;
    return LoadPictureFile(fileName.toStdString(), picture, format, width, height, 0) && !picture.Empty();
}

void SaveSearchPicture(const TBitmap32& picture, const QString& fileName) {
    const std::string name = fileName.toStdString();
    if (QFileInfo(fileName).suffix().compare(QStringLiteral("png"), Qt::CaseInsensitive) == 0) {
        if (!SavePictureFile(picture, name, FIF_PNG_, 0))
            throw std::runtime_error("Cannot write the picture file \"" + name + "\".");
        return;
    }
    const int error =
        WriteFileAtomically(name, EncodeBmp32TopDown(picture.Width(), picture.Height(), picture.Bits()));
    if (error != 0)
        throw std::runtime_error("Cannot write the picture file \"" + name + "\": " + std::strerror(error));
}

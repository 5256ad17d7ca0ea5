/*
 * Moves values between an item and the editor's controls by walking the key table, so a key's
 * control entry alone decides whether it is shown and whether a save takes it. The rest are small
 * decisions and conversions: button enabling, the scan-area message, region fields, cropping part
 * of a picture, and reading or writing the search picture file.
 */
#include "app/core/SearchItemEditor.h"

#include "common/FreeImageLoader.h"
#include "platform/AtomicFile.h"
#include "platform/BmpFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

TItemEditorValues EditorValuesOf(const TSearchItemData& item) {
    TItemEditorValues values;
    for (const TSearchItemKey& key : SearchItemKeys()) {
        if (key.Control.Kind == ckNone)
            continue;
        CopyItemField(key, item, values);
        // A track bar cannot show a value outside 0..Maximum, so the shown value is clamped: a
        // stored tolerance of -5 shows as 0. The item itself is not changed here.
        if (key.Control.Kind == ckTrackBar)
            std::visit(
                [&](auto field) {
                    using TValue = std::remove_reference_t<decltype(values.*field)>;
                    // Only integer fields are clamped; the check lets the lambda compile for every
                    // field type the variant can hold.
                    if constexpr (std::is_integral_v<TValue>)
                        values.*field =
                            static_cast<TValue>(std::clamp<int32_t>(values.*field, 0, key.Control.Maximum));
                },
                key.Field);
    }
    return values;
}

void ApplyEditorValues(const TItemEditorValues& values, TSearchItemData& item) {
    for (const TSearchItemKey& key : SearchItemKeys()) {
        // Keys whose control has Saved false, such as the transparency bar, are skipped here.
        if (key.Control.Kind != ckNone && key.Control.Saved)
            CopyItemField(key, values, item);
    }
}

bool TestButtonEnabled(const TSearchItemData& item) {
    return item.DetectType == dtPicture && QFileInfo(item.SearchPictureFileName).isFile();
}

TEditorEnabling EditorEnabling(const TSearchItemData* selected, bool detectPictureChecked) {
    TEditorEnabling enabling;
    enabling.Pages = selected != nullptr;
    enabling.PictureControls = detectPictureChecked;
    // Test needs a selected item, the picture radio button and an existing file; TestButtonEnabled
    // also checks the stored detect type, so both must say picture.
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
    // The sums are done in 64 bits so Left plus Width cannot overflow. Left 100 and Width 50 on a
    // source 120 wide give right 120, a crop 20 pixels wide.
    const int32_t right = std::min<int64_t>(int64_t{region.Left} + region.Width, source.Width());
    const int32_t bottom = std::min<int64_t>(int64_t{region.Top} + region.Height, source.Height());
    // A region wholly outside the source, or one of zero or negative size, leaves cropped as it
    // was.
    if (right <= left || bottom <= top)
        return false;
    // The rows go into a separate picture and are assigned at the end, so source is read in full
    // before cropped is written.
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
    // The suffix test ignores case, so "X.PNG" is written as PNG; any other suffix, or none, gives
    // a bitmap.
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

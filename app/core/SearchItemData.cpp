/*
 * Gives the item list its texts and row image from an item's fields; the row image asks the file
 * system each time whether the search picture exists.
 */
#include "app/core/SearchItemData.h"

#include <QFileInfo>

QString DetectTypeText(TDetectType detectType) {
    switch (detectType) {
    case dtPicture:
        return QStringLiteral("Detect picture");
    case dtChange:
        return QStringLiteral("Detect change");
    }
    // Any value outside both detect kinds falls through to here.
    return {};
}

QString ScanAreaText(const TSearchItemData& item) {
    if (!item.CropSearchScreen)
        return QStringLiteral("Entire screen");
    return QStringLiteral("X = %1, Y = %2, Width = %3, Height = %4")
        .arg(item.SearchScreenLeft)
        .arg(item.SearchScreenTop)
        .arg(item.SearchScreenWidth)
        .arg(item.SearchScreenHeight);
}

TItemImage ItemImage(const TSearchItemData& item) {
    if (item.DetectType == dtChange || QFileInfo(item.SearchPictureFileName).isFile())
        return iiReady;
    return iiNotReady;
}

// What the search item editor decides, apart from its widgets: the values its controls show for an
// item, what a save takes from them, which controls an item enables, the crop of a marked part, the
// region a rectangle on a snapshot stands for, and writing the picture view as the search picture.
#pragma once

#include "app/core/SearchItemData.h"
#include "app/core/SearchItemKeys.h"
#include "app/core/SelectionRectangle.h"
#include "common/Bitmap32.h"

#include <QString>

// The values of the editor's controls: the fields of the keys the editor shows (see SearchItemKeys);
// the other fields mean nothing.
struct TItemEditorValues : TSearchItemData {};

// The controls' values for a selected item; track bar positions limited to the bars' ranges.
TItemEditorValues EditorValuesOf(const TSearchItemData& item);
// The save command's part: the field of every key whose control the save takes (the others were stored
// when they changed).
void ApplyEditorValues(const TItemEditorValues& values, TSearchItemData& item);

// "Test" may run the item: it looks for a picture whose stored file exists.
bool TestButtonEnabled(const TSearchItemData& item);

struct TEditorEnabling {
    bool Pages = false;           // the picture pages and both groups
    bool PictureControls = false; // the picture file, its picker, snapshot, crop and save buttons
    bool Test = false;
};
// For the selected item (null: none) and the detection kind the radio buttons show.
TEditorEnabling EditorEnabling(const TSearchItemData* selected, bool detectPictureChecked);

// The message of "Use selected region when scanning".
QString ScanAreaSetText(const TSearchItemData& item);
// The rectangle on a snapshot of the whole desktop is the region in capture pixels.
void StoreRegion(const TPictureRegion& region, TSearchItemData& item);
TPictureRegion StoredRegionOf(const TSearchItemData& item);

// The w x h block at (x, y) of source, cut to what lies inside it; false (cropped untouched) when
// nothing does.
bool CropPicture(const TBitmap32& source, const TPictureRegion& region, TBitmap32& cropped);

// Reads a picture file through the program's loader into a 32-bit picture; false when it cannot.
bool LoadSearchPicture(const QString& fileName, TBitmap32& picture);
// Writes the picture as a PNG file when the name ends in ".png", else as a 32-bit top-down Windows
// bitmap. Throws std::runtime_error naming the file when it cannot be written.
void SaveSearchPicture(const TBitmap32& picture, const QString& fileName);

// The editor's file pickers.
inline constexpr const char* AudioFileFilter =
    "Supported audio files (*.mp3,*.wav,*.ogg,*.wma,*.flac)|*.mp3;*.wav;*.ogg;*.wma;*.flac";
// The Windows kinds "*.exe;*.bat" are programs and shell scripts here.
inline constexpr const char* ProgramFileFilter = "Programs and scripts|<executable>;*.sh|Shell scripts|*.sh";
inline constexpr const char* SearchImageFilter = "Windows bitmap (*.bmp)|*.bmp|PNG picture (*.png)|*.png";
inline constexpr const char* SearchImageProposal = "Search image.bmp";

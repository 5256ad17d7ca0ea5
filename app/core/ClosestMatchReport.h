// What "Test" says when it finds nothing: where the picture comes closest, how far off it is, and the
// two settings that would find it, with a button in the box to put either into the editor.
#pragma once

#include "app/core/ClosestMatch.h"
#include "app/core/Dialogs.h"
#include "app/core/ReferencePictures.h"
#include "app/core/SearchItemData.h"
#include "app/core/SearchThread.h"
#include "common/Bitmap32.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class TPictomatchBinding;

// What the scan hands over when a tested picture item was not found.
struct TNothingFound {
    const TSearchItemData& Item;
    const TScanPicture& SearchIn; // the part of the desktop searched: the item's area or the whole
    int32_t Left = 0;             // where that part lies on the desktop
    int32_t Top = 0;
    const TPMObject* SearchInObject;  // of exactly SearchIn's pixels; null: made from them
    const TPMObject& SearchForObject; // read from the picture file it names
    const TPMProcessParameters& Parameters;
};

enum TClosestChoice {
    ccNone,
    ccUseTolerance,    // the difference tolerance needed, into the editor
    ccUseTransparency, // the ARGB transparency needed, into the editor
};

struct TClosestOutcome {
    TClosestMatch Match;
    TClosestChoice Choice = ccNone;
};

// The editor's ends of the two settings: a setting beyond them is named but offered no button.
struct TClosestLimits {
    int32_t Tolerance = 1000;
    int32_t Transparency = 254;
};

class TClosestMatchReport {
public:
    // Long enough for the closest place of a picture absent from a large desktop to be seen, short
    // enough for a box the user is waiting for.
    static constexpr double TimeLimit = 2.0;

    TClosestMatchReport(const TPictomatchBinding& pictomatch, TDialogs& dialogs)
        : FPictomatch(pictomatch), FDialogs(dialogs) {}

    // Progress (0..100) and the differing pixels to mark, both on the calling thread.
    struct TActions {
        std::function<void(int)> Progress;
        std::function<void(const TBitmap32& searchFor, const TClosestMatchPlace& place)> ShowDifferences;
    };
    // Seeks the closest place on a thread of its own while the calling thread serves its events, then
    // shows the box (again after "Show differences") until it is closed or a setting chosen.
    TClosestOutcome Run(const TNothingFound& nothing, const TActions& actions);
    // Ends a search under way early; what it saw so far is shown.
    void Abort() { FAbort = true; }

    // The box's text and buttons; choices receives the captions, choiceMeaning what each stands for.
    static QString BoxText(const TClosestMatch& match, const TNothingFound& nothing,
                           const TClosestLimits& limits);
    enum TButton { cbUseTolerance, cbUseTransparency, cbShowDifferences, cbOK };
    static std::vector<TButton> Buttons(const TClosestMatch& match, const TClosestLimits& limits,
                                        bool differencesShown);
    static QString Caption(TButton button, const TClosestMatch& match);

private:
    const TPictomatchBinding& FPictomatch;
    TDialogs& FDialogs;
    TSearchThread FThread;
    std::atomic<bool> FAbort = false;
};

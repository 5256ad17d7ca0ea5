/*
 * Turns a closest-match result into the box shown when "Test" finds nothing, and runs that
 * exchange. Run reads the search-for picture back from its file, starts FindClosestMatch on
 * FThread with the item's own parameters, and passes progress back to the calling thread through
 * queued calls on a local QObject. It then loops on the choice box. BoxText, Buttons and Caption
 * are static and depend only on the match and the limits, so the text stays the same each round
 * while the buttons change once differences have been shown.
 */
#include "app/core/ClosestMatchReport.h"

#include "app/core/PictomatchBinding.h"
#include "common/FreeImageLoader.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QObject>

namespace {

// Lines in the box's text end with carriage return and line feed; two in a row leave an empty line
// between paragraphs.
const QString LineBreak = QStringLiteral("\r\n");

// OthersText handles 0 itself, so only positive counts arrive here: 1 gives "1 other place", 3
// gives "3 other places".
QString Places(int32_t n) {
    return n == 1 ? QStringLiteral("1 other place") : QStringLiteral("%1 other places").arg(n);
}

// ", and 2 other places as well." with what limits the count.
QString OthersText(int32_t others, bool cut, bool found, int32_t maximum) {
    // A negative count means the places were not counted, so the sentence simply ends after "would
    // find it".
    if (others < 0)
        return QStringLiteral(".");
    // With others 2 and cut set this gives ", and 2 other places or more as well."; with 0 the cut
    // flag is not used.
    QString text = others == 0
                       ? QStringLiteral(", and no other place.")
                       : QStringLiteral(", and ") + Places(others) +
                             (cut ? QStringLiteral(" or more") : QString()) + QStringLiteral(" as well.");
    // Added when the match maximum ends that search before it reaches this place; maximum is the
    // number the sentence names.
    if (!found)
        text += QStringLiteral(" But the scan stops at %1 matches before it gets there.").arg(maximum);
    return text;
}

// The picture the library searched for, pixel for pixel: read from the file its object names, with the
// same loader.
bool ReadSearchFor(const TPMObject& object, TBitmap32& picture) {
    // Without a file name there is nothing to read, and Run then shows only the plain sentence.
    if (object.FileName == nullptr)
        return false;
    const std::string name = Utf16ToFileName(object.FileName);
    bool read;
    if (FreeImageAvailable()) {
        int32_t format = -1, width = 0, height = 0;
        // The format and size outputs are not used; the size is checked on the loaded picture
        // below.
        read = LoadPictureFile(name, picture, format, width, height, 0);
    } else {
        read = picture.LoadFromFile(name);
    }
    // A picture whose size differs from the object's processed size is rejected, so the pixels
    // measured are those the library searched with.
    return read && picture.Width() == object.ProcessedDimensions.Width &&
           picture.Height() == object.ProcessedDimensions.Height;
}

} // namespace

QString TClosestMatchReport::BoxText(const TClosestMatch& match, const TNothingFound& nothing,
                                     const TClosestLimits& limits) {
    // Every box starts with this sentence.
    QString text = QStringLiteral("No detected images.");
    const TClosestMatchPlace& place = match.Place;
    // No place was seen, but a finished pass set a lower bound, and that bound is all there is to
    // report.
    if (match.Status == cmsNone && match.RuledOut >= 0)
        return text + LineBreak + LineBreak +
               QStringLiteral("Every place differs in more than %1 pixels; the search for the closest one "
                              "stopped at its time limit before it saw one.")
                   .arg(match.RuledOut);
    // Too large, unsupported, failed, or nothing seen with no pass finished: only the bare
    // sentence.
    if (match.Status != cmsFound && match.Status != cmsBestSoFar)
        return text;
    // The place is relative to the searched part, so Left and Top give desktop coordinates: place
    // 10,20 in an area at 300,100 reads "at 310x120".
    text += LineBreak + LineBreak +
            (match.Status == cmsFound
                 ? QStringLiteral("The closest place is at %1x%2")
                 : QStringLiteral("The closest place seen before the time limit is at %1x%2"))
                .arg(nothing.Left + place.X)
                .arg(nothing.Top + place.Y) +
            QStringLiteral(": %1 of %2 pixels differ; the item allows %3.")
                .arg(place.Difference)
                .arg(place.Compared)
                .arg(nothing.Item.DifferenceTolerance);
    // Compared falls short of Pixels when the rule skips transparent pixels; 400 compared of 450
    // reports 50.
    if (place.Compared < place.Pixels)
        text += QStringLiteral(" (%1 transparent pixels of the picture are not compared.)")
                    .arg(place.Pixels - place.Compared);
    // Left out when it is 0, as when no pixel differs.
    if (place.LargestChannelDifference > 0)
        text += QStringLiteral(" The largest channel difference there is %1.")
                    .arg(place.LargestChannelDifference);
    if (match.Ties > 0)
        text += QStringLiteral(" %1 as close.")
                    .arg(match.Ties == 1 ? QStringLiteral("One other place is")
                                         : QStringLiteral("%1 other places are").arg(match.Ties));
    // RuledOut is -1 when no pass finished; clamping to 0 keeps a negative number out of the text.
    if (match.Status == cmsBestSoFar)
        text += LineBreak +
                QStringLiteral("Every place differs in more than %1 pixels; a place between may be closer.")
                    .arg(std::max(match.RuledOut, 0));
    // A match maximum below 1 is named as 1.
    const int32_t maximum = std::max(nothing.Parameters.MultipleMatchesMax, 1);
    text += LineBreak +
            QStringLiteral("A difference tolerance of %1 pixels would find it").arg(place.ToleranceNeeded);
    // Beyond the slider's end only that end is named, since other places are counted only up to
    // ToleranceLimit, which Run sets to the same end.
    if (place.ToleranceNeeded > limits.Tolerance)
        text += QStringLiteral(" (beyond the slider's %1).").arg(limits.Tolerance);
    else
        text += OthersText(match.OtherMatchesAtTolerance, match.OtherAtToleranceCut, match.FoundAtTolerance,
                           maximum);
    // Rules without channel tolerances give -1 and get no transparency line.
    if (place.ChannelToleranceNeeded >= 0) {
        text += LineBreak + QStringLiteral("An ARGB transparency of %1 values would find it")
                                .arg(place.ChannelToleranceNeeded);
        if (place.ChannelToleranceNeeded > limits.Transparency)
            text += QStringLiteral(" (beyond the slider's %1).").arg(limits.Transparency);
        else
            text += OthersText(match.OtherMatchesAtChannelTolerance, match.OtherAtChannelToleranceCut,
                               match.FoundAtChannelTolerance, maximum);
    }
    return text;
}

std::vector<TClosestMatchReport::TButton> TClosestMatchReport::Buttons(const TClosestMatch& match,
                                                                       const TClosestLimits& limits,
                                                                       bool differencesShown) {
    // Only a found or best-so-far place offers settings; every box ends with OK.
    std::vector<TButton> buttons;
    if (match.Status == cmsFound || match.Status == cmsBestSoFar) {
        const TClosestMatchPlace& place = match.Place;
        // A setting gets a button only when the editor's slider can hold it.
        if (place.ToleranceNeeded <= limits.Tolerance)
            buttons.push_back(cbUseTolerance);
        if (place.ChannelToleranceNeeded >= 0 && place.ChannelToleranceNeeded <= limits.Transparency)
            buttons.push_back(cbUseTransparency);
        // Offered once: after it is pressed Run passes differencesShown and the button goes; a
        // place without differing pixels has nothing to show.
        if (!differencesShown && !place.DifferingPixels.empty())
            buttons.push_back(cbShowDifferences);
    }
    buttons.push_back(cbOK);
    return buttons;
}

QString TClosestMatchReport::Caption(TButton button, const TClosestMatch& match) {
    // cbOK, and any value outside the enum, reach the "OK" caption below.
    switch (button) {
    case cbUseTolerance:
        return QStringLiteral("Use tolerance %1").arg(match.Place.ToleranceNeeded);
    case cbUseTransparency:
        return QStringLiteral("Use transparency %1").arg(match.Place.ChannelToleranceNeeded);
    case cbShowDifferences:
        return QStringLiteral("Show differences");
    case cbOK:
        break;
    }
    return QStringLiteral("OK");
}

TClosestOutcome TClosestMatchReport::Run(const TNothingFound& nothing, const TActions& actions) {
    TClosestOutcome outcome;
    TBitmap32 searchFor;
    // Without the library, or without the search-for picture exactly as the object was made, only
    // the plain sentence is shown and the outcome keeps its default match and ccNone.
    if (!FPictomatch.Loaded() || !ReadSearchFor(nothing.SearchForObject, searchFor)) {
        FDialogs.MessageBox(QStringLiteral("No detected images."), miInformation, mbOK);
        return outcome;
    }
    const TPictomatchFunctions& f = FPictomatch.Functions();
    const TClosestMatchLibrary library{f.CreateObjectFromBitmapHandle, f.FreeObject, f.Compare, f.FreeResult};
    const TClosestLimits limits;
    QObject receiver;
    TClosestMatchRequest request;
    request.Parameters = nothing.Parameters;
    // The scan's status callback is dropped; progress goes through request.Progress instead.
    request.Parameters.StatusCallback = nullptr;
    // The user waits for this one: every processor.
    request.Parameters.MultiThreadedProcessing = PM_TRUE;
    request.Parameters.MultiThreadCount = 0;
    request.TimeLimit = TimeLimit;
    request.Abort = &FAbort;
    request.ToleranceLimit = limits.Tolerance;
    request.ChannelToleranceLimit = limits.Transparency;
    // Reusing the scan's objects saves creating them again; a null SearchInObject makes the search
    // build one from the pixels.
    request.SearchInObject = nothing.SearchInObject;
    request.SearchForObject = &nothing.SearchForObject;
    // Called on the search thread; each call is queued to receiver, which belongs to the calling
    // thread, so actions.Progress runs there as that thread serves its events.
    request.Progress = [&receiver, &actions](int percent) {
        if (actions.Progress)
            QMetaObject::invokeMethod(
                &receiver, [&actions, percent] { actions.Progress(percent); }, Qt::QueuedConnection);
    };
    const TClosestMatchPicture in{nothing.SearchIn.Width, nothing.SearchIn.Height,
                                  nothing.SearchIn.Pixels.data()};
    const TClosestMatchPicture forPicture{searchFor.Width(), searchFor.Height(), searchFor.Bits()};
    // Cleared before each search, so an abort left from an earlier run does not end this one at
    // once.
    FAbort = false;
    FThread.Run([&] { outcome.Match = FindClosestMatch(library, in, forPicture, request); });
    // Delivers the progress calls still queued for receiver now, before the box opens, instead of
    // leaving them to the box's event loop.
    QCoreApplication::sendPostedEvents(&receiver);

    // Built once; only the buttons change between rounds.
    const QString text = BoxText(outcome.Match, nothing, limits);
    bool shown = false;
    while (true) {
        const std::vector<TButton> buttons = Buttons(outcome.Match, limits, shown);
        QStringList captions;
        for (const TButton button : buttons)
            captions << Caption(button, outcome.Match);
        const int chosen = FDialogs.ChoiceBox(text, miInformation, captions);
        // Any index outside the button list is taken as OK.
        const TButton button =
            chosen >= 0 && chosen < static_cast<int>(buttons.size()) ? buttons[chosen] : cbOK;
        // Showing differences keeps the box open: it comes back without that button.
        if (button == cbShowDifferences) {
            shown = true;
            if (actions.ShowDifferences)
                actions.ShowDifferences(searchFor, outcome.Match.Place);
            continue;
        }
        // OK gives ccNone; the match goes back with the choice either way.
        outcome.Choice = button == cbUseTolerance      ? ccUseTolerance
                         : button == cbUseTransparency ? ccUseTransparency
                                                       : ccNone;
        return outcome;
    }
}

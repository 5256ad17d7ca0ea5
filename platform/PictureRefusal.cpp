/*
 * Builds picture refusals from an open's errno and from the exception being handled, hands a
 * refusal to the caller who asked for it, and turns a reason into the phrase a message shows.
 * OpenRefusal and CaughtRefusal each start from a default refusal and set Reason, plus Error only
 * for an unreadable file; ReportRefusal passes the refusal on and answers whether the picture was
 * read.
 */
#include "platform/PictureRefusal.h"

#include <cerrno>
#include <new>

#include "platform/FileDescriptor.h"

TPictureRefusal OpenRefusal(int error) {
    TPictureRefusal refusal;
    // OpenRegularFile gives EINVAL for whatever is not a regular file.
    refusal.Reason = error == ENOENT || error == ENOTDIR ? TPictureRefusal::prMissing
                     : error == EINVAL                   ? TPictureRefusal::prNotRegularFile
                                                         : TPictureRefusal::prUnreadable;
    // Only prUnreadable keeps the errno: a missing or non-regular file is fully described by its
    // reason, so Error stays 0 there.
    if (refusal.Reason == TPictureRefusal::prUnreadable)
        refusal.Error = error;
    return refusal;
}

TPictureRefusal CaughtRefusal() {
    TPictureRefusal refusal;
    try {
        // Rethrows the exception under way so it can be sorted by type; with no exception being
        // handled this would call std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        refusal.Reason = TPictureRefusal::prOutOfMemory;
    } catch (...) {
        refusal.Reason = TPictureRefusal::prFailed;
    }
    return refusal;
}

bool ReportRefusal(TPictureRefusal found, TPictureRefusal* refusal) {
    // Taken before found is moved into the caller's refusal.
    const bool read = !found.Refused();
    if (refusal != nullptr)
        *refusal = std::move(found);
    return read;
}

std::string PictureRefusalText(const TPictureRefusal& refusal) {
    // Format is used only by the prUnsupported and prDamaged texts.
    const std::string format = refusal.Format.empty() ? std::string("picture") : refusal.Format;
    switch (refusal.Reason) {
    case TPictureRefusal::prNone:
        return {};
    case TPictureRefusal::prNoPictureLibrary:
        return "the picture library FreeImage is not available";
    case TPictureRefusal::prNoSource:
        return "no picture was given";
    case TPictureRefusal::prMissing:
        return "the file does not exist";
    case TPictureRefusal::prNotRegularFile:
        return "it is not a regular file";
    case TPictureRefusal::prUnreadable:
        // When Error is 0 there is no system text, so a fixed phrase stands in.
        return refusal.Error != 0 ? ErrorText(refusal.Error) : std::string("the file cannot be read");
    case TPictureRefusal::prEmpty:
        return "the file is empty";
    case TPictureRefusal::prTooLarge:
        return "the file is larger than any allowed picture";
    case TPictureRefusal::prUnknownFormat:
        return "it is not a picture of a known format";
    case TPictureRefusal::prUnsupported:
        return "a kind of " + format + " picture that is not read";
    case TPictureRefusal::prDamaged:
        return "damaged or truncated " + format + " picture";
    case TPictureRefusal::prTooManyPixels:
        // Width 20000, Height 15000 and Limit 100000000 give "20000 x 15000 pixels is more than
        // allowed (100000000)".
        return std::to_string(refusal.Width) + " x " + std::to_string(refusal.Height) +
               " pixels is more than allowed (" + std::to_string(refusal.Limit) + ")";
    case TPictureRefusal::prBadTargetSize:
        return "the size to resize it to holds no pixel";
    case TPictureRefusal::prBadBitmapHandle:
        return "the bitmap handle cannot be read";
    case TPictureRefusal::prOutOfMemory:
        return "there is not enough memory to read it";
    case TPictureRefusal::prFailed:
        return "reading it failed unexpectedly";
    }
    return {};
}

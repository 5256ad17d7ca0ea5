// Why a picture was not read. Every picture reader gives one with its refusal (the bitmap reader here, the
// FreeImage loads and the picture files of common/), so a message can say "damaged or truncated PNG
// picture" where the library's code only says that the picture was not read; the library turns a refusal
// into its code in one place.
#pragma once

#include <cstdint>
#include <string>

struct TPictureRefusal {
    enum TReason : uint8_t {
        prNone,             // read
        prNoPictureLibrary, // FreeImage is not available, and the format needs it
        prNoSource,         // no file name, no bytes, no bitmap handle
        prMissing,          // no such file
        prNotRegularFile,   // a folder, a FIFO, a device
        prUnreadable,       // the system refused it (Error)
        prEmpty,
        prTooLarge,        // more bytes than any allowed picture takes
        prUnknownFormat,   // no picture format the reader knows (icons and cursors are never pictures)
        prUnsupported,     // a known format (Format), but a kind of it that is not read
        prDamaged,         // a known format (Format), but its header or pixels cannot be decoded
        prTooManyPixels,   // Width x Height is more than Limit pixels
        prBadTargetSize,   // a resize to less than one pixel across
        prBadBitmapHandle, // a bitmap handle whose record cannot be read
        prOutOfMemory,
        prFailed, // an error nothing above foresaw
    };
    TReason Reason = prNone;
    std::string Format; // "PNG", "BMP", ... when the format is known
    uint64_t Width = 0; // of prTooManyPixels: the size asked for, as declared
    uint64_t Height = 0;
    uint64_t Limit = 0;
    int Error = 0; // errno of prUnreadable, 0 when there is none

    bool Refused() const { return Reason != prNone; }
};

// The refusal of a file that could not be opened, from the open's errno.
TPictureRefusal OpenRefusal(int error);
// The refusal for the exception being handled; called only inside a catch block.
TPictureRefusal CaughtRefusal();
// Gives found to the caller who asked for it (refusal not null); true when nothing was refused, so a
// reader can end with "return ReportRefusal(...)".
bool ReportRefusal(TPictureRefusal found, TPictureRefusal* refusal);
// "the file does not exist", "damaged or truncated PNG picture", "100000 x 100000 pixels is more than
// allowed (268435456)", ...; empty for prNone.
std::string PictureRefusalText(const TPictureRefusal& refusal);

// Which search-for pixels the fast search tests first.
#pragma once

#include "common/Bitmap32.h"
#include "library/search/CandidateKernel.h"
#include "pictomatch/PictomatchDefs.h"

// Whether the probe stage can serve the parameters' rule (the others run the straightforward pass).
bool ProbesServe(const TPMProcessParameters& parameters);

// Chooses the probes for a pass over rows y0..y1 of positions: the search-for pixels least likely to
// agree by chance, judged by how rare they are in the search-for picture and in a sample of the
// search-in picture. Fully transparent pixels under the relative-alpha rule are never chosen: they
// never differ. When the tolerance leaves the probes nothing to rule out, the set is empty.
TPMProbeSet ChooseProbes(const TBitmap32& searchIn, const TBitmap32& searchFor,
                         const TPMProcessParameters& parameters, int32_t y0, int32_t y1);

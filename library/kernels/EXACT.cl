// Every position of the search-for picture in the search-in picture: the number of differing pixels, or
// -1 once more than DifferenceTolerance differ. Each work item scans ColumnsToProcess positions of a line.
// The probes (search-for pixel indices least likely to agree by chance) are tested first: when more of
// them differ than tolerated the position fails without the whole scan; otherwise the whole picture is
// counted, so the values are the same with or without probes.
__kernel void pmlexactsearchkernel(__global const uint* SearchIn, __global const uint* SearchFor,
                                   __global int* Output, int SearchInWidth, int SearchInHeight,
                                   int SearchForWidth, int SearchForHeight, int DifferenceTolerance,
                                   int ColumnsToProcess, int JobPerColumn,
                                   __global const int2* Probes, int ProbeCount) {
    const int id = (int)get_global_id(0);
    const int currentLine = id / JobPerColumn;
    const int positions = SearchInWidth - SearchForWidth + 1;
    const int startColumn = ColumnsToProcess * (id % JobPerColumn);
    const int endColumn = min(startColumn + ColumnsToProcess, positions);
    for (int i = startColumn; i < endColumn; ++i) {
        int differences = 0;
        __global const uint* position = SearchIn + currentLine * SearchInWidth + i;
        for (int p = 0; p < ProbeCount; ++p) {
            const int2 probe = Probes[p]; // offset in the search-in picture, index in the search-for one
            if (position[probe.x] != SearchFor[probe.y] && ++differences > DifferenceTolerance)
                break;
        }
        if (differences > DifferenceTolerance) {
            Output[currentLine * positions + i] = -1;
            continue;
        }
        differences = 0;
        for (int k = 0; k < SearchForHeight && differences >= 0; ++k) {
            __global const uint* in = SearchIn + (currentLine + k) * SearchInWidth + i;
            __global const uint* forLine = SearchFor + k * SearchForWidth;
            for (int j = 0; j < SearchForWidth; ++j) {
                if (in[j] != forLine[j]) {
                    ++differences;
                    if (differences > DifferenceTolerance) {
                        differences = -1;
                        break;
                    }
                }
            }
        }
        Output[currentLine * positions + i] = differences;
    }
}

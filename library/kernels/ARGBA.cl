// As the exact kernel, but a pixel differs only when a channel is further apart than its tolerance,
// widened by the search-for pixel's transparency; the count is unsigned, so a negative tolerance never
// fails a position. Probes first, as in the exact kernel.
__kernel void pmlrelativealphasearchkernel(__global const uchar4* SearchIn, __global const uchar4* SearchFor,
                                           __global int* Output, int SearchInWidth, int SearchInHeight,
                                           int SearchForWidth, int SearchForHeight, int DifferenceTolerance,
                                           uchar ATolerance, uchar RTolerance, uchar GTolerance,
                                           uchar BTolerance, int ColumnsToProcess, int JobPerColumn,
                                           __global const int2* Probes, int ProbeCount) {
    const int id = (int)get_global_id(0);
    const int currentLine = id / JobPerColumn;
    const int positions = SearchInWidth - SearchForWidth + 1;
    const int startColumn = ColumnsToProcess * (id % JobPerColumn);
    const int endColumn = min(startColumn + ColumnsToProcess, positions);
    const uint tolerance = (uint)DifferenceTolerance;
    // Bytes in memory order blue, green, red, alpha.
    const int4 channelTolerance = (int4)(BTolerance, GTolerance, RTolerance, ATolerance);
    for (int i = startColumn; i < endColumn; ++i) {
        uint differences = 0;
        __global const uchar4* position = SearchIn + currentLine * SearchInWidth + i;
        for (int p = 0; p < ProbeCount && differences <= tolerance; ++p) {
            const int2 probe = Probes[p];
            const int4 f = convert_int4(SearchFor[probe.y]);
            const int4 d = convert_int4(abs(convert_int4(position[probe.x]) - f));
            if (any(d > channelTolerance + (int4)(255 - f.w)))
                ++differences;
        }
        if (differences > tolerance) {
            Output[currentLine * positions + i] = -1;
            continue;
        }
        differences = 0;
        int failed = 0;
        for (int k = 0; k < SearchForHeight && !failed; ++k) {
            __global const uchar4* in = SearchIn + (currentLine + k) * SearchInWidth + i;
            __global const uchar4* forLine = SearchFor + k * SearchForWidth;
            for (int j = 0; j < SearchForWidth; ++j) {
                const int4 f = convert_int4(forLine[j]);
                const int4 d = convert_int4(abs(convert_int4(in[j]) - f));
                const int4 allowed = channelTolerance + (int4)(255 - f.w);
                if (any(d > allowed)) {
                    ++differences;
                    if (differences > tolerance) {
                        failed = 1;
                        break;
                    }
                }
            }
        }
        Output[currentLine * positions + i] = failed ? -1 : (int)differences;
    }
}

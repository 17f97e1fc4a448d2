// The run over one TIFF file once its header is read: the survey of the
// directory chain, which finds every page before anything changes; the
// first pass along the pages found, which converts each whole before the
// next (a dry run only looks at them); and the second, which numbers them.
#ifndef STRIPFLIP_PASSES_H
#define STRIPFLIP_PASSES_H

#include "platform/report.h"
#include "stripflip/conversion.h"
#include "stripflip/tifffile.h"

// Says each page's lines, why the chain ended and how many pages it has.
// Every change made stays in the file, whatever ends the run. False when
// the file failed (the file says how) or a signal stopped the run between
// two pages (the run says so).
bool ConvertPages(TiffFile* file, PassMode mode, Reporter* reporter);

#endif

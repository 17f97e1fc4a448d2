// The run over one TIFF file once its header is read: the survey of the
// directory chain and of every page's strips, which decides before
// anything changes what becomes of each page; and the pass along the
// pages, which converts and numbers each whole before the next, many at a
// time through one window where they lie close (a dry run only says what
// it would do).
#ifndef STRIPFLIP_PASSES_H
#define STRIPFLIP_PASSES_H

#include "platform/report.h"
#include "stripflip/conversion.h"
#include "stripflip/tifffile.h"

// How a run over a file ended: every page converted, or there already
// with -f; with a page left alone or the chain cut, said in a warning;
// stopped by a signal between two pages (the run says so); or the file
// failed (the file says how).
enum class PassesEnd { kDone, kWarned, kStopped, kFailed };

// Says each page's lines, why the chain ended and how many pages it has.
// Every change made stays in the file, whatever ends the run.
PassesEnd ConvertPages(TiffFile* file, PassMode mode, Reporter* reporter);

#endif

#include "stripflip/passes.h"

#include <cstdint>
#include <string_view>

#include "platform/signals.h"
#include "stripflip/chain.h"
#include "stripflip/directory.h"
#include "stripflip/memory.h"
#include "stripflip/numbering.h"
#include "stripflip/pagelines.h"
#include "stripflip/regions.h"

namespace {

// A stop that a signal asked for, honoured between two pages; the warning
// says how far the run got: `done` pages, and what was done to them.
bool StopAsked(Reporter* reporter, std::string_view name, std::uint32_t done,
               std::string_view what) {
  if (sys::StopSignal() == 0) return false;
  LineText text;
  text.Add("stopped by a signal after ").AddNumber(done).Add(what);
  reporter->SayWarning(name, text.view());
  return true;
}

// The large parts of a run over one file: the visited offsets, a
// directory of 65535 entries, the strip arrays' windows and the piece
// buffer, some 2 MiB taken at once, before the first page, and touched
// only as far as the file needs.
struct LargeParts {
  LargeParts(TiffFile* file, RegionMap* held, PassMode mode) : conversion(file, held, mode) {}
  Chain chain;
  Directory directory;
  PageConversion conversion;
};

}  // namespace

bool ConvertPages(TiffFile* file, PassMode mode, Reporter* reporter) {
  RegionMap held;
  const Owned<LargeParts> parts = MakeOwned<LargeParts>(file, &held, mode);
  Chain* const chain = &parts->chain;
  Directory* const directory = &parts->directory;
  PageConversion* const conversion = &parts->conversion;
  PageNumbering numbering(file);
  PageLines lines(reporter, file->name(), mode.dryRun);
  if (!chain->Survey(file, &held)) return false;

  const std::uint32_t pages = chain->pages();
  const auto total = static_cast<std::uint16_t>(pages);
  const std::string_view converted =
      mode.dryRun ? " pages looked at" : " pages converted - PageNumber tags not set";
  for (std::uint32_t page = 0; page < pages; ++page) {
    if (StopAsked(reporter, file->name(), page, converted)) return false;
    const std::uint32_t offset = chain->DirectoryOf(page);
    if (!directory->Read(file, offset, chain->HeadOf(page))) return false;
    lines.Begin(numbering.Look(*directory, offset, static_cast<std::uint16_t>(page), total));
    if (!conversion->Convert(directory, &lines)) return false;
  }
  chain->SayEnd(reporter, file->name());

  LineText count;
  count.AddNumber(pages);
  if (mode.dryRun) {
    reporter->Say(count.Add(" pages - nothing changed (dry run)").view());
    return true;
  }
  reporter->Say(count.Add(" pages - setting PageNumber tags").view());
  for (std::uint32_t page = 0; page < pages; ++page) {
    if (StopAsked(reporter, file->name(), page,
                  " pages numbered - the other PageNumber tags not set"))
      return false;
    if (!numbering.Number(chain->DirectoryOf(page), static_cast<std::uint16_t>(page), total,
                          directory))
      return false;
  }
  return true;
}

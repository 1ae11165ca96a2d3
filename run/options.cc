#include "run/options.h"

#include "catalog/catalog_state.h"
#include "catalog/catalog_writer.h"
#include "platform/output_charset.h"

namespace kovra {

CommandOptions Options;

void HandOptionsDown() {
  // Only an update previews: the catalog commands write, or only read, as they are asked.
  const bool preview = Options.DryRun && Options.Catalog.Command == CatalogCommand::None;
  ChooseWriteMode(preview ? WriteMode::Preview : WriteMode::Write);
  Catalog.DosRules = Options.DosRules;
  DosSetCharset(Options.Charset);
  DosSetLockWait(Options.Wait);
}

}  // namespace kovra

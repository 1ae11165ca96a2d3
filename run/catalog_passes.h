// The catalog passes of a run: the top catalog first, then every catalog file of WorkDir that no
// line named (the leftover pass), in slot order.
#pragma once

namespace kovra {

// Updates Run.TopCatalog (left Open for the rest of the run), then every Unlisted non-directory entry
// whose name ends in ".DIR", each ending NewCatalog.
void RunCatalogPasses();

}  // namespace kovra

#include "run/catalog_passes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/catalog_state.h"
#include "catalog/entry_table.h"
#include "platform/host_names.h"
#include "run/run_fixture.h"
#include "run/run_state.h"
#include "run/scan_directory.h"
#include "support/fresh_run.h"
#include "text/short_string.h"

namespace kovra::test {
namespace {

// The passes run in the test process on a scratch directory, listed as a run lists it.
class CatalogPasses : public FreshRunTest {
 protected:
  void Pass(std::string_view top, bool new_top = false) {
    kovra::Run.WorkDir = dir.Path();
    Assign(kovra::Run.TopCatalog, top);
    kovra::Run.NewTopCatalog = new_top;
    ScanDirectory();
    RunCatalogPasses();
  }

  static EntryState StateOf(std::string_view name) {
    std::int16_t slot = 0;
    EXPECT_TRUE(FindEntry(name, &slot)) << name;
    return kovra::Catalog.EntryTable[slot]->State;
  }

  std::string Read(std::string_view name) const { return ReadFileBytes(dir / name); }
};

TEST_F(CatalogPasses, TheTopCatalogFirstThenEachCatalogNoLineNamedOnce) {
  // DELKAR.DIR names A.DIR, which is updated inside it; B.DIR is named by no line and names the
  // top catalog, still Open, and C.DIR, which is updated once whichever of B.DIR and C.DIR the
  // listing gives first. D.DIR is a directory and no catalog.
  WriteFileBytes(dir / "DELKAR.DIR", EntryLine("    ", "gone.txt") + EntryLine("    ", "a.dir"));
  WriteFileBytes(dir / "A.DIR", EntryLine("    ", "gone-a.txt"));
  WriteFileBytes(dir / "B.DIR", EntryLine("    ", "DELKAR.DIR") + EntryLine("    ", "c.dir"));
  WriteFileBytes(dir / "C.DIR", EntryLine("    ", "gone-c.txt"));
  WriteFileBytes(dir / "D.DIR/E.DIR", EntryLine("    ", "gone-e.txt"));
  WriteFileBytes(dir / "notes.txt", "");

  Pass("DELKAR.DIR");

  const std::string loop = "\xE6\xA8\xAA\xAB";  // "цикл": a link up
  EXPECT_EQ(EntryLine(" -- ", "gone.txt") + EntryLine("    ", "a.dir"), Read("DELKAR.DIR"));
  EXPECT_EQ(EntryLine(" -- ", "gone-a.txt"), Read("A.DIR"));
  EXPECT_EQ(EntryLine(loop, "DELKAR.DIR") + EntryLine("    ", "c.dir"), Read("B.DIR"));
  EXPECT_EQ(EntryLine(" -- ", "gone-c.txt"), Read("C.DIR"));
  EXPECT_EQ(EntryLine("    ", "gone-e.txt"), Read("D.DIR/E.DIR"));  // not this directory's

  struct Want {
    const char* Name;
    EntryState State;
  } const wants[] = {
      {"DELKAR.DIR", EntryState::Open},  // to the end of the run
      {"A.DIR", EntryState::Listed},     {"B.DIR", EntryState::NewCatalog}, {"C.DIR", EntryState::Listed},
      {"D.DIR", EntryState::Unlisted},   {"NOTES.TXT", EntryState::Unlisted},
  };
  for (const Want& w : wants) EXPECT_EQ(w.State, StateOf(w.Name)) << w.Name;
  EXPECT_EQ(3, kovra::Catalog.Counters.Missing);
  EXPECT_EQ(1, kovra::Catalog.Counters.LinksUp);
}

TEST_F(CatalogPasses, ANewTopCatalogIsNotReadAndTheLeftoverCatalogsStillAre) {
  // A preview's ZEL.DIR, which is not on disk: no update may open it.
  WriteFileBytes(dir / "B.DIR", EntryLine("    ", "gone.txt"));
  Pass("ZEL.DIR", true);
  EXPECT_EQ(EntryLine(" -- ", "gone.txt"), Read("B.DIR"));
  EXPECT_EQ(EntryState::NewCatalog, StateOf("B.DIR"));
  EXPECT_EQ(1, kovra::Catalog.Counters.Missing);
}

}  // namespace
}  // namespace kovra::test

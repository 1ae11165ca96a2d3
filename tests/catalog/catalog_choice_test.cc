#include "catalog/catalog_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "catalog/catalog_fixture.h"
#include "platform/fault_plan.h"

namespace kovra::test {
namespace {

class CatalogChoiceTest : public CatalogTest {};

// Each case is a directory of its own (the empty prefix: the current one, not the root "\"): which
// catalog each rule takes, and how many names the rule that lets a directory settle asks about.
TEST_F(CatalogChoiceTest, EachRuleTakesTheFirstNameThatIsAFile) {
  Write("BOTH/DELKAR.DIR", "");
  Write("BOTH/ZEL.DIR", "");
  Write("DELKAR/DELKAR.DIR", "");
  Write("DIRNAMED/DELKAR.DIR/x", "");
  Write("DIRNAMED/ZEL.DIR", "");
  Write("ZELONLY/zel.dir", "");
  Write("NEITHER/OTHER.DIR", "");
  Write("DANGLING/ZEL.DIR", "");
  Write("ZEL.DIR", "");
  ASSERT_EQ(0, symlink("GONE", Path("DANGLING/DELKAR.DIR").c_str()));
  ForgetNameMaps();
  struct Case {
    std::string_view prefix;
    std::string_view settles;      // DirectoryNamed::Settles
    int asked;                     // names asked by it
    std::string_view passed_over;  // DirectoryNamed::PassedOver
  } const cases[] = {
      {"", "ZEL.DIR", 2, "ZEL.DIR"},
      {"BOTH\\", "DELKAR.DIR", 1, "DELKAR.DIR"},
      {"delkar\\", "DELKAR.DIR", 1, "DELKAR.DIR"},
      {"DIRNAMED\\", "", 1, "ZEL.DIR"},
      {"ZELONLY\\", "ZEL.DIR", 2, "ZEL.DIR"},
      {"NEITHER\\", "", 2, ""},
      {"ABSENT\\", "", 2, ""},
      {"DANGLING\\", "ZEL.DIR", 2, "ZEL.DIR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    ClearFaultPlan();
    EXPECT_EQ(c.settles, FindCatalogFile(c.prefix, DirectoryNamed::Settles));
    EXPECT_EQ(c.asked, FaultCallCount(DosCall::GetAttr));
    EXPECT_EQ(c.passed_over, FindCatalogFile(c.prefix, DirectoryNamed::PassedOver));
  }
}

}  // namespace
}  // namespace kovra::test

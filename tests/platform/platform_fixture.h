// What the platform tests share: a fresh state of the platform, files put in the scratch
// directory behind the layer's back; the listing and the DOS names as the layer gives them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_dirs.h"
#include "platform/fault_plan.h"
#include "platform/name_map.h"
#include "platform/platform_reset.h"
#include "support/fresh_state.h"
#include "support/scratch.h"

namespace kovra::test {

struct Listed {
  std::string Name;
  std::uint8_t Attr = 0;
  bool operator==(const Listed&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Listed& e) {
  return out << e.Name << "/0x" << std::hex << int(e.Attr) << std::dec;
}

class PlatformTest : public FreshStateTest<ResetPlatform> {
 protected:

  // Writes a file of the scratch directory behind the layer's back, and has the layer read the
  // directory afresh.
  void Put(std::string_view name, std::string_view bytes = "x") {
    WriteFileBytes(dir / name, bytes);
    ForgetNameMaps();
  }
  std::string Get(std::string_view name) const { return ReadFileBytes(dir / name); }

  // The whole listing of the current directory for a mask.
  static std::vector<Listed> List(std::uint8_t mask = 0x37) {
    std::vector<Listed> all;
    DosSearch search;
    DosFoundEntry found;
    for (DosError e = DosFindFirst("*.*", mask, &search, &found); e == DosOk; e = DosFindNext(&search, &found)) {
      EXPECT_EQ(found.NameLen, std::string_view(found.Name).size());
      all.push_back({found.Name, found.Attr});
    }
    return all;
  }

  // The DOS name the current directory's map gives a host name, or "" when it lists none.
  static std::string DosNameOf(const std::string& host) {
    NameMap* map = nullptr;
    if (NameMapOf(AT_FDCWD, &map) != 0) return "";
    const int found = FindHostName(*map, host);
    return found < 0 ? "" : map->Entries[found].Dos;
  }
};

}  // namespace kovra::test

// What the text tests share: a fresh state of the text and platform layers, files written into the scratch
// directory behind the layer's back, and bytes spelt in hexadecimal as the format is described.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/dos_dirs.h"
#include "platform/fault_plan.h"
#include "platform/name_map.h"
#include "platform/platform_reset.h"
#include "support/fresh_state.h"
#include "support/scratch.h"
#include "text/text_reset.h"

namespace kovra::test {

// Puts the state of the text layer and of the platform back to its start, in the order ResetRun
// takes them.
inline void ResetTextAndBelow() {
  ResetPlatform();
  ResetText();
}

// The bytes spelt by pairs of hexadecimal digits, blanks between them ignored: "41 0D 0A".
inline std::string Hex(std::string_view digits) {
  std::string bytes;
  int high = -1;
  for (char d : digits) {
    int v = d >= '0' && d <= '9'   ? d - '0'
            : d >= 'A' && d <= 'F' ? d - 'A' + 10
            : d >= 'a' && d <= 'f' ? d - 'a' + 10
                                   : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return bytes;
}

// n copies of the byte b.
inline std::string Rep(int n, unsigned char b) {
  return std::string(static_cast<std::size_t>(n), static_cast<char>(b));
}

class TextTest : public FreshStateTest<ResetTextAndBelow> {
 protected:

  // Writes the whole file name of the scratch directory.
  void Put(std::string_view name, std::string_view bytes) {
    WriteFileBytes(dir / name, bytes);
    ForgetNameMaps();
  }
  std::string Get(std::string_view name) { return ReadFileBytes(dir / name); }
};

}  // namespace kovra::test

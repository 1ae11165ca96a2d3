// Names and arguments are data on standard error, never commands to the terminal: a file name or
// a word of the command line that holds an escape sequence reaches stderr with its control
// characters as "?", and kovra's own words stay as they are.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace kovra::test {
namespace {

// Retitles the terminal and clears it, as another user's file name may try to.
const std::string Hostile = "x\x1B]0;title\x07\x1B[2J";
const std::string HostileShown = "x?]0;title??[2J";

// The first control character in stderr that is not a line end, or "" where there is none.
std::string RawControl(const std::string& err) {
  for (std::size_t i = 0; i < err.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(err[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return err.substr(i, 1);
    if (c == 0xC2 && i + 1 < err.size() && static_cast<unsigned char>(err[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(err[i + 1]) <= 0x9F)
      return err.substr(i, 2);
  }
  return "";
}

TEST(TerminalText, NoNameOrArgumentReachesStandardErrorRaw) {
  ScratchDir dir;
  // A catalog of that name whose rewrite puts the bars over text: the notice names it, in the
  // preview and in the run.
  const std::string hostile_catalog = std::string(70, 'a') + CRLF;
  WriteFileBytes(dir / "cat/DELKAR.DIR", CatLine("Entry", "    ", "a"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string shown;  // a line stderr must hold
  } const cases[] = {
      {{"-n", "work"}, 1, "kovra: work/" + HostileShown + ".dir: line 1: text under the bars at columns 64-69"},
      {{"work"}, 1, "kovra: work/" + HostileShown + ".dir: line 1: text under the bars at columns 64-69"},
      {{"no" + Hostile}, 3, "kovra: no" + HostileShown + ": No such file or directory"},
      {{"--charset=" + Hostile, "work"}, 3, "kovra: invalid argument '" + HostileShown + "' for '--charset'"},
      {{"--color=" + Hostile, "--show", "cat"}, 3, "kovra: invalid argument '" + HostileShown + "' for '--color'"},
      {{"--" + Hostile, "work"}, 3, "kovra: unrecognized option '--" + HostileShown + "'"},
      {{"-\x1B", "work"}, 3, "kovra: invalid option -- '?'"},
      {{"--show", "cat", Hostile}, 3, "kovra: extra operand '" + HostileShown + "'"},
      {{"--show", "no" + Hostile}, 3, "no" + HostileShown + ": "},
      // Standard output, as UTF-8, masks the same characters in the directory's name.
      {{"--charset=utf-8", "-n", "work/" + Hostile + "\xC2\x9B.d"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    WriteFileBytes(dir / "work/DELKAR.DIR", "");
    WriteFileBytes(dir / ("work/" + Hostile + ".dir"), hostile_catalog);
    WriteFileBytes(dir / ("work/" + Hostile + "\xC2\x9B.d/DELKAR.DIR"), "");
    const ChildResult result = RunKovra(c.args, dir.Path());
    EXPECT_EQ(c.status, result.Status);
    EXPECT_EQ("", RawControl(result.Stderr)) << result.Stderr;
    if (c.args[0] == "--charset=utf-8") {
      EXPECT_EQ("", RawControl(result.Stdout)) << result.Stdout;
      EXPECT_NE(std::string::npos, result.Stdout.find("\"work/" + HostileShown + "?.d\"")) << result.Stdout;
    }
    EXPECT_NE(std::string::npos, result.Stderr.find(c.shown)) << result.Stderr;
  }
}

}  // namespace
}  // namespace kovra::test

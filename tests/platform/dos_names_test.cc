#include <cstdio>
#include <set>
#include <string>
#include <unordered_set>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/name_map.h"
#include "platform_fixture.h"

namespace kovra::test {
namespace {

// True when name has the shape: each "?" of shape stands for one character of a generated tail.
bool HasShape(std::string_view name, std::string_view shape) {
  if (name.size() != shape.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool tail_char = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (shape[i] == '?' ? !tail_char : c != shape[i]) return false;
  }
  return true;
}

struct NameCase {
  std::string Host;
  std::string_view Shape;  // the DOS name, "?" for a character of the hash tail
  std::uint8_t Attr;
};

const std::vector<NameCase>& NameCases() {
  static const std::vector<NameCase> cases = {
      {"readme.txt", "README.TXT", 0x20},          // folding case loses nothing
      {"a", "A", 0x20},
      {"x{1}.$$$", "X{1}.$$$", 0x20},              // DOS punctuation is kept
      {"Foo~1.Txt", "FOO~1.TXT", 0x20},            // a real tilde name is a valid name
      {"ABCDEFGHI", "A~??????", 0x20},             // base too long
      {"longfilename.txt", "L~??????.TXT", 0x20},
      {"report.html", "R~??????.HTM", 0x20},       // extension cut to 3
      {"a.b.c", "A~??????.C", 0x20},               // extension after the last dot
      {"my file.txt", "M~??????.TXT", 0x20},
      {"a+b[1].txt", "A~??????.TXT", 0x20},
      {"+[1]a.txt", "1~??????.TXT", 0x20},         // the first letter or digit is shown
      {"name;1", "N~??????", 0x20},
      {"x.c++", "X~??????.C__", 0x20},             // forbidden characters of the extension become _
      {"2024 photo.jpeg", "2~??????.JPE", 0x20},
      {"foo.", "F~??????", 0x20},                  // an empty extension is no 8.3 name
      {"notes.directory", "N~??????.DI~", 0x20},   // only a name ending in .dir is a catalog's
      {"x.dirs", "X~??????.DI~", 0x20},
      {"a.dir ", "A~??????.DI~", 0x20},
      {"Long Name.Dir", "L~??????.DIR", 0x20},
      {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt", "X~??????.TXT", 0x20},  // UTF-8 Cyrillic: no letter to show
      {"caf\xC3\xA9", "C~??????", 0x20},
      {"\xFF\xFE.\xD0\xB4\xD0\xBE\xD0\xBA", "X~??????.___", 0x20},  // invalid bytes; one _ per character
      {".bashrc", "B~??????", 0x22},               // dot-names are hidden and always generated
      {".zel.dir", "Z~??????.DIR", 0x22},
      {"...", "X~??????", 0x22},
  };
  return cases;
}

class DosNames : public PlatformTest {};

TEST_F(DosNames, FollowTheShortNameRules) {
  for (const NameCase& c : NameCases()) Put(c.Host);
  std::set<std::string> seen;
  for (const NameCase& c : NameCases()) {
    SCOPED_TRACE(c.Host);
    const std::string dos = DosNameOf(c.Host);
    EXPECT_TRUE(HasShape(dos, c.Shape)) << dos;
    EXPECT_TRUE(IsDosName(dos)) << dos;
    EXPECT_TRUE(seen.insert(dos).second) << dos << " given twice";
    std::uint8_t attr = 0;
    EXPECT_EQ(DosOk, DosGetAttributes(dos, &attr));
    EXPECT_EQ(c.Attr, attr);
  }
}

TEST_F(DosNames, StayWhenOtherFilesComeAndGo) {
  for (const NameCase& c : NameCases()) Put(c.Host);
  std::vector<std::string> before;
  for (const NameCase& c : NameCases()) before.push_back(DosNameOf(c.Host));

  Put("longfilename2.txt");
  Put("my file.txt.bak");
  ASSERT_EQ(0, unlink((dir / "a.b.c").c_str()));
  ForgetNameMaps();
  for (std::size_t i = 0; i < NameCases().size(); ++i) {
    if (NameCases()[i].Host == "a.b.c") continue;
    EXPECT_EQ(before[i], DosNameOf(NameCases()[i].Host)) << NameCases()[i].Host;
  }
}

TEST_F(DosNames, CaseTwinsGetDistinctNamesAndEveryServiceAgrees) {
  Put("readme", "lower");
  Put("README", "upper");
  Put("Readme", "mixed");
  Put("Notes.txt", "mixed");
  Put("notes.txt", "lower");

  // Upper case keeps the plain name, else the byte-wise smallest spelling does.
  EXPECT_EQ("README", DosNameOf("README"));
  EXPECT_EQ("NOTES.TXT", DosNameOf("Notes.txt"));
  for (const char* twin : {"readme", "Readme"}) EXPECT_TRUE(HasShape(DosNameOf(twin), "R~??????")) << twin;
  EXPECT_TRUE(HasShape(DosNameOf("notes.txt"), "N~??????.TXT"));
  EXPECT_NE(DosNameOf("readme"), DosNameOf("Readme"));

  // Each name, the listing's or the host's, reaches the same host file in open and delete.
  auto content_of = [](const std::string& name) {
    DosHandle h = NoHandle;
    if (DosOpen(name, DosOpenMode::Read, &h) != DosOk) return std::string("<none>");
    char bytes[16];
    std::uint32_t got = 0;
    EXPECT_EQ(DosOk, DosRead(h, bytes, sizeof bytes, &got));
    EXPECT_EQ(DosOk, DosClose(h));
    return std::string(bytes, got);
  };
  EXPECT_EQ("upper", content_of("README"));
  EXPECT_EQ("upper", content_of("rEaDmE"));
  // The DOS name comes before the exact host name: README is what the listing shows for README.
  EXPECT_EQ("upper", content_of("readme"));
  EXPECT_EQ("lower", content_of(DosNameOf("readme")));
  EXPECT_EQ("mixed", content_of(DosNameOf("Readme")));
  EXPECT_EQ("mixed", content_of("notes.TXT"));

  EXPECT_EQ(DosOk, DosDelete(DosNameOf("readme")));
  EXPECT_FALSE(PathPresent(dir / "readme"));
  EXPECT_TRUE(PathPresent(dir / "README"));
  EXPECT_TRUE(PathPresent(dir / "Readme"));
}

TEST_F(DosNames, ALongNameTypedInAnotherCaseReachesTheSmallestOfItsTwins) {
  Put("long NAME.txt", "b");
  Put("LONG name.txt", "a");
  Put("long name.txt", "c");
  DosHandle h = NoHandle;
  struct Case {
    const char* Typed;
    const char* Want;
  } const cases[] = {{"long name.txt", "c"}, {"Long Name.Txt", "a"}, {"LONG NAME.TXT", "a"}, {"long NAME.txt", "b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    ForgetNameMaps();  // the answer must not depend on what was asked before
    ASSERT_EQ(DosOk, DosOpen(c.Typed, DosOpenMode::Read, &h));
    char byte = 0;
    std::uint32_t got = 0;
    EXPECT_EQ(DosOk, DosRead(h, &byte, 1, &got));
    EXPECT_EQ(c.Want[0], byte);
    EXPECT_EQ(DosOk, DosClose(h));
  }
}

TEST_F(DosNames, GeneratedNameNeverTakesARealName) {
  const std::string taken = GeneratedDosName("foo bar.txt", 0);
  Put(taken, "real");
  Put("foo bar.txt", "long");
  Put("FOO~1.TXT", "tilde");
  EXPECT_EQ(taken, DosNameOf(taken));
  EXPECT_EQ("FOO~1.TXT", DosNameOf("FOO~1.TXT"));
  const std::string moved = DosNameOf("foo bar.txt");
  EXPECT_NE(taken, moved);
  EXPECT_TRUE(HasShape(moved, "F~??????.TXT")) << moved;
  EXPECT_EQ(DosOk, DosDelete(moved));
  EXPECT_EQ("real", Get(taken));
}


// A folder of photos: names that share their first letters and extension differ only in the hash.
// Over sets of 4000 such names, of several families, the share of sets in which any two names get
// the same generated name must stay under 1%. A computation over fixed names, the same every time.
TEST(GeneratedNames, RarelyClashAmong4000NamesThatShareTheirFrontAndExtension) {
  struct Family {
    std::string_view Front;
    std::string_view Extension;
  };
  const Family families[] = {{"photo ", ".jpeg"},
                             {"IMG_", ".JPG"},
                             {"changelog.Debian.", ".gz"},
                             {"\xD0\x9C\xD0\xBE\xD0\xB8 \xD0\xB7\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB8 ", ".txt"}};
  constexpr int SetsPerFamily = 250;
  constexpr int SetSize = 4000;
  int sets = 0;
  int clashing_sets = 0;
  std::unordered_set<std::string> names;
  for (const Family& family : families) {
    for (int set = 0; set < SetsPerFamily; ++set, ++sets) {
      names.clear();
      bool clash = false;
      for (int i = set * SetSize; i < (set + 1) * SetSize; ++i) {
        std::string host(family.Front);
        host += std::to_string(i);
        host += family.Extension;
        if (!names.insert(GeneratedDosName(host, 0)).second) clash = true;
      }
      clashing_sets += clash ? 1 : 0;
    }
  }
  const double rate = 100.0 * clashing_sets / sets;
  RecordProperty("clash_rate_percent", std::to_string(rate));
  std::printf("sets of %d names with a clash: %d of %d (%.2f%%)\n", SetSize, clashing_sets, sets, rate);
  EXPECT_LT(rate, 1.0);
}

}  // namespace
}  // namespace kovra::test

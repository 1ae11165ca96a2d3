#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>

#include "platform/dos_files.h"
#include "platform/host_counts.h"
#include "platform/name_map.h"
#include "platform_fixture.h"

namespace kovra::test {
namespace {

class Listing : public PlatformTest {
 protected:
  // The host names of the directory in the host's own order.
  std::vector<std::string> HostOrder() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir.Path().c_str());
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
    return names;
  }

  void MakeSocket(const std::string& name) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = dir / name;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(0, bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address));
  }
  void TearDown() override {
    if (socket_ >= 0) close(socket_);
    PretendKindsUnknown(false);
    PlatformTest::TearDown();
  }

  int socket_ = -1;
};

TEST_F(Listing, DotsFirstThenTheHostsOwnOrder) {
  for (const char* name : {"b.txt", "a.txt", "c.txt", "zz.dir", "m.txt"}) Put(name);
  ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0755));
  ForgetNameMaps();
  std::vector<Listed> want = {{".", 0x10}, {"..", 0x10}};
  for (const std::string& host : HostOrder())
    want.push_back({DosNameOf(host), std::uint8_t(host == "sub" ? 0x10 : 0x20)});
  EXPECT_EQ(want, List());

  ASSERT_EQ(DosOk, DosChangeDir("C:\\"));
  const std::vector<Listed> root = List();
  EXPECT_TRUE(std::find(root.begin(), root.end(), Listed{"TMP", 0x10}) != root.end());
  for (const Listed& e : root) EXPECT_TRUE(e.Name != "." && e.Name != "..") << "at the root: " << e;
}

TEST_F(Listing, MaskPassesOverHiddenSystemAndDirectoryEntries) {
  Put("plain.txt");
  Put(".hidden");
  Put("ro.txt");
  ASSERT_EQ(0, chmod((dir / "ro.txt").c_str(), 0444));
  ASSERT_EQ(0, mkdir((dir / "SUB").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir / ".git").c_str(), 0755));
  ForgetNameMaps();
  const std::string hidden = DosNameOf(".hidden");
  const std::string git = DosNameOf(".git");

  struct Case {
    std::uint8_t Mask;
    std::vector<Listed> Want;
  } const cases[] = {
      // The read-only bit only where the mask asks for it.
      {0x00, {{"PLAIN.TXT", 0x20}, {"RO.TXT", 0x20}}},
      {0x21, {{"PLAIN.TXT", 0x20}, {"RO.TXT", 0x21}}},
      {0x02, {{"PLAIN.TXT", 0x20}, {hidden, 0x22}, {"RO.TXT", 0x20}}},
      {0x10, {{".", 0x10}, {"..", 0x10}, {"PLAIN.TXT", 0x20}, {"RO.TXT", 0x20}, {"SUB", 0x10}}},
      {0x37,
       {{".", 0x10}, {"..", 0x10}, {"PLAIN.TXT", 0x20}, {hidden, 0x22}, {"RO.TXT", 0x21}, {"SUB", 0x10}, {git, 0x12}}},
  };
  auto by_name = [](std::vector<Listed> all) {
    std::sort(all.begin() + (all.size() > 1 && all[0].Name == "." ? 2 : 0), all.end(),
              [](const Listed& a, const Listed& b) { return a.Name < b.Name; });
    return all;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Mask));
    EXPECT_EQ(by_name(c.Want), by_name(List(c.Mask)));
  }
}

TEST_F(Listing, WhatCannotBeOpenedSafelyIsNeitherListedNorOpened) {
  Put("real.txt", "real");
  Put("ZEL.DIR", "catalog");
  ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0755));
  ASSERT_EQ(0, mkfifo((dir / "pipe.dir").c_str(), 0644));
  ASSERT_EQ(0, mkfifo((dir / "zel.dir").c_str(), 0644));  // a FIFO twin of a real catalog
  ASSERT_EQ(0, symlink("nowhere", (dir / "gone.dir").c_str()));
  ASSERT_EQ(0, symlink("loop", (dir / "loop").c_str()));
  ASSERT_EQ(0, symlink("real.txt", (dir / "link.txt").c_str()));
  ASSERT_EQ(0, symlink("sub", (dir / "linkdir").c_str()));
  MakeSocket("sock");
  // Alike whether the listing takes each entry's kind from the directory's records or, as where the
  // file system leaves the kind unknown, asks every entry's status.
  for (const bool kinds_unknown : {false, true}) {
    SCOPED_TRACE(kinds_unknown ? "kinds unknown" : "kinds from the records");
    PretendKindsUnknown(kinds_unknown);
    ASSERT_EQ(DosOk, DosChangeToHostDir(dir.Path()));
    ForgetNameMaps();

    std::vector<Listed> listed = List();
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.Name < b.Name; });
    const std::vector<Listed> want = {{".", 0x10},        {"..", 0x10},  {"LINK.TXT", 0x20}, {"LINKDIR", 0x10},
                                      {"REAL.TXT", 0x20}, {"SUB", 0x10}, {"ZEL.DIR", 0x20}};
    EXPECT_EQ(want, listed);

    DosHandle h = NoHandle;
    for (const char* hidden : {"pipe.dir", "PIPE.DIR", "gone.dir", "sock", "loop"}) {
      SCOPED_TRACE(hidden);
      std::uint8_t attr = 0;
      EXPECT_EQ(DosFileNotFound, DosOpen(hidden, DosOpenMode::Read, &h));
      EXPECT_EQ(DosFileNotFound, DosGetAttributes(hidden, &attr));
      EXPECT_EQ(DosFileNotFound, DosDelete(hidden));
      EXPECT_EQ(DosAccessDenied, DosCreate(hidden, &h));  // must neither open nor replace it
      EXPECT_EQ(DosFileExists, DosCreateNew(hidden, &h));
      EXPECT_EQ(DosPathNotFound, DosChangeDir(hidden));
    }
    struct stat st;
    ASSERT_EQ(0, lstat((dir / "pipe.dir").c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(0, lstat((dir / "gone.dir").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // The FIFO twin is hidden, so its name reaches the listed file, as the listing shows it.
    ASSERT_EQ(DosOk, DosOpen("zel.dir", DosOpenMode::Read, &h));
    char bytes[16];
    std::uint32_t got = 0;
    EXPECT_EQ(DosOk, DosRead(h, bytes, sizeof bytes, &got));
    EXPECT_EQ("catalog", std::string(bytes, got));
    EXPECT_EQ(DosOk, DosClose(h));

    EXPECT_EQ(DosOk, DosChangeDir("LINKDIR"));
    EXPECT_EQ(dir / "sub", HostCwd());
  }
  PretendKindsUnknown(false);
}

// A listing that leaves the read-only bit out asks no entry's status; wherever the bit is reported
// it is the host's, also for a file that no listing asked about.
TEST_F(Listing, TheReadOnlyBitIsTheHostsWhereverItIsReported) {
  ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0755));
  for (const char* name : {"ro.txt", "rw.txt", "sub/ro.txt", "sub/readonly.text", "sub/rw.txt"}) Put(name);
  for (const char* name : {"ro.txt", "sub/ro.txt", "sub/readonly.text"}) ASSERT_EQ(0, chmod((dir / name).c_str(), 0444));
  auto sorted = [](std::vector<Listed> all) {
    std::sort(all.begin(), all.end(), [](const Listed& a, const Listed& b) { return a.Name < b.Name; });
    return all;
  };
  for (const bool kinds_unknown : {false, true}) {
    SCOPED_TRACE(kinds_unknown ? "kinds unknown" : "kinds from the records");
    PretendKindsUnknown(kinds_unknown);
    ForgetNameMaps();
    const long queries = StatusQueryCount();
    const std::vector<Listed> listed = List(0x10);
    if (!kinds_unknown) {
      EXPECT_GE(1, StatusQueryCount() - queries);  // the directory's own, no entry's
    }
    EXPECT_EQ(sorted({{".", 0x10}, {"..", 0x10}, {"RO.TXT", 0x20}, {"RW.TXT", 0x20}, {"SUB", 0x10}}), sorted(listed));

    const std::pair<const char*, std::uint8_t> attributes[] = {
        {"RO.TXT", 0x21},
        {"rw.txt", 0x20},
        {"SUB\\RO.TXT", 0x21},         // by a pass over the records of a directory not read yet
        {"sub\\readonly.text", 0x21},  // through the map of the directory
        {"SUB\\RO.TXT", 0x21},
        {"SUB\\RW.TXT", 0x20},
    };
    for (const auto& [path, attr] : attributes) {
      SCOPED_TRACE(path);
      std::uint8_t got = 0;
      EXPECT_EQ(DosOk, DosGetAttributes(path, &got));
      EXPECT_EQ(attr, got);
    }

    // A listing that asks for the bit gets it, for entries asked about before and the others.
    std::uint8_t attr = 0;
    ForgetNameMaps();
    ASSERT_EQ(DosOk, DosGetAttributes("RW.TXT", &attr));
    EXPECT_EQ(sorted({{"RO.TXT", 0x21}, {"RW.TXT", 0x20}}), sorted(List(0x01)));
    ASSERT_EQ(DosOk, DosChangeDir("SUB"));
    const std::vector<Listed> in_sub = sorted(List(0x01));
    ASSERT_EQ(3u, in_sub.size());
    for (const Listed& e : in_sub) EXPECT_EQ(e.Name == "RW.TXT" ? 0x20 : 0x21, e.Attr) << e;
    ASSERT_EQ(DosOk, DosChangeToHostDir(dir.Path()));
  }
  PretendKindsUnknown(false);
}

TEST_F(Listing, EachDirectoryIsReadOnceAndKeptCurrentByOwnChanges) {
  for (int i = 0; i < 500; ++i) Put("file" + std::to_string(i) + ".txt");
  std::uint8_t attr = 0;
  ASSERT_EQ(DosOk, DosGetAttributes("FILE0.TXT", &attr));
  const int builds = NameMapBuildCount();
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(i < 500 ? DosOk : DosFileNotFound, DosGetAttributes("FILE" + std::to_string(i) + ".TXT", &attr));
  }
  EXPECT_EQ(builds, NameMapBuildCount());

  // A file made behind the layer's back stays unseen until the maps are forgotten.
  WriteFileBytes(dir / "behind.txt", "x");
  EXPECT_EQ(DosFileNotFound, DosGetAttributes("behind.txt", &attr));

  // The layer's own changes are seen at once, without reading the directory again.
  DosHandle h = NoHandle;
  ASSERT_EQ(DosOk, DosCreate("new.txt", &h));
  ASSERT_EQ(DosOk, DosClose(h));
  ASSERT_EQ(DosOk, DosDelete("file7.txt"));
  const std::vector<Listed> listed = List();
  EXPECT_EQ(Listed({"NEW.TXT", 0x20}), listed.back());
  EXPECT_EQ(2 + 500, int(listed.size()));
  EXPECT_EQ(DosOk, DosGetAttributes("NEW.TXT", &attr));
  EXPECT_EQ(DosFileNotFound, DosGetAttributes("FILE7.TXT", &attr));
  EXPECT_EQ(builds, NameMapBuildCount());

  ForgetNameMaps();
  EXPECT_EQ(DosOk, DosGetAttributes("behind.txt", &attr));
}

TEST_F(Listing, ASearchOutlivingItsMapEndsCleanly) {
  Put("a.txt");
  DosSearch search;
  DosFoundEntry found;
  ASSERT_EQ(DosOk, DosFindFirst("*.*", 0x37, &search, &found));
  ForgetNameMaps();
  EXPECT_EQ(DosNoMoreFiles, DosFindNext(&search, &found));
  DosSearch never_started;
  EXPECT_EQ(DosNoMoreFiles, DosFindNext(&never_started, &found));
}

// The entries of one upper-cased name keep their order through additions and removals, held in
// place while there is one.
TEST(TwinIndexes, KeepTheirOrderThroughAdditionsAndRemovals) {
  TwinIndexes twins;
  auto all = [&twins] { return std::vector<int>(twins.begin(), twins.end()); };
  EXPECT_TRUE(twins.empty());
  for (int i : {3, 5, 7}) twins.push_back(i);
  EXPECT_EQ(std::vector<int>({3, 5, 7}), all());
  twins.Erase(5);
  EXPECT_EQ(std::vector<int>({3, 7}), all());
  twins.Erase(3);
  EXPECT_EQ(std::vector<int>({7}), all());
  EXPECT_TRUE(twins.More.empty());
  twins.Erase(4);  // not among them
  EXPECT_EQ(7, twins.front());
  twins.Erase(7);
  EXPECT_TRUE(twins.empty());
  twins.push_back(0);
  twins.push_back(9);
  EXPECT_EQ(std::vector<int>({0, 9}), all());
  EXPECT_EQ(9, twins[1]);
}

}  // namespace
}  // namespace kovra::test

/*
 * Runs TextFile against real files in the scratch directory: where the data ends, which failures
 * stop the run, and how buffer size decides the number of disk calls. A failure that stops the run
 * ends its process, so those cases run in a child, and the parent looks at the child's output, and
 * mostly its exit status too. The other tests count calls through the fault plan, which
 * ClearFaultPlan sets back before the counted part. Heap buffers are a shared stock, so a test
 * gives back what it attaches.
 */
#include "text/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "text/line_tracker.h"
#include "tests/text/text_fixture.h"

namespace kovra {
namespace {

using test::Hex;
using test::Rep;
using test::RunInChild;

using TextFileTest = test::TextTest;

// The end of the data, where the new-entry section goes, is where a reader finds it: the first 0x1A
// that no attribute escape takes for its attribute, however far from the end, else the physical end.
// Found as the section finds it, by feeding the bytes read to a LineTracker.
TEST_F(TextFileTest, TheEndOfTheDataIsWhereAReaderFindsIt) {
  // The position is the offset of the byte that ends the data, or the file's size if none does. In
  // "A\x02\x1A" "b\x1A" the 0x1A at offset 2 is the attribute of the 0x02 before it, so the one at
  // 4 ends the data. Behind 256 letters the 0x02 takes nothing, and the 0x1A right after it, at
  // 257, is the end.
  struct Case {
    const char* what;
    std::string before;
    std::uint32_t position;
  } const cases[] = {
      {"empty file", "", 0},
      {"only 0x1A", "\x1A", 0},
      {"CR LF 0x1A at the end", "A\r\n\x1A", 3},
      {"two 0x1A in the last 128", "A\r\nB\x1Ax\x1Ay", 4},
      {"no 0x1A", "A\r\n", 3},
      {"0x1A further back than 128", "A\x1A" + Rep(128, 'b'), 1},
      {"0x1A the 128th byte from the end", "AA\x1A" + Rep(127, 'b'), 2},
      {"0x1A in a long file", Rep(5000, 'a') + "\x1A" + Rep(100, 'b') + "\x1A", 5000},
      {"0x1A far back in a long file", "A\r\n\x1A" + Rep(5000, 'b'), 3},
      {"attribute byte 0x1A near the end", std::string("A\x02\x1A") + "B\r\n", 6},
      {"attribute byte 0x1A, then the end", "A\x02\x1A" "b\x1A" + Rep(20, 'c'), 4},
      {"attribute byte 0x1A far back", "A\x02\x1A" + Rep(200, 'b') + "\x1A", 203},
      {"0x02 beyond 255 characters is plain", Rep(256, 'a') + "\x02\x1A" + "zz", 257},
      {"attribute byte CR, then 0x1A", std::string("A\x02\r\x1A") + "B", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("CAT.DIR", c.before);
    TextFile file;
    OpenTextRead(file, "CAT.DIR");
    LineTracker tracker;
    std::uint32_t position = 0;
    // HasByte comes first because it fills the buffer; only then may the next byte be looked at in
    // place. The tracker is asked before it is fed that byte, so the ending 0x1A is neither
    // consumed nor counted.
    while (HasByte(file) && !EndsData(tracker, file.Buffer[file.Position])) {
      Track(tracker, ReadByte(file));
      ++position;
    }
    EXPECT_EQ(c.position, position);
    CloseText(file);
  }
}

TEST_F(TextFileTest, AFailingReadStopsTheRun) {
  const std::string before = "A\r\n\x1A" + Rep(50, 'z');
  Put("CAT.DIR", before);
  test::ChildResult child = RunInChild(dir.Path(), [] {
    // The open reads nothing yet, so the first read to fail is the one HasByte makes to fill the
    // buffer.
    PlanFault(DosCall::Read, 1, EIO);
    TextFile file;
    OpenTextRead(file, "CAT.DIR");
    HasByte(file);
  });
  EXPECT_EQ("Runtime error 100\r\n", child.Stdout);
  EXPECT_EQ(100, child.Status);
  EXPECT_EQ(before, Get("CAT.DIR"));
}

TEST_F(TextFileTest, FailingWriteFlushOrCloseStopsTheRun) {
  // The byte counts choose where the failure strikes, given the usual buffer of 128 bytes. 10
  // bytes wait in the buffer until CloseText writes them; 200 fill it once, so WriteText itself
  // makes the first write; 300 fill it twice and reach the second. Wherever it strikes, the run
  // ends with 101.
  struct Case {
    const char* what;
    DosCall call;
    int nth;
    int host_errno;
    int bytes;  // written before CloseText
  } const cases[] = {
      {"write at close", DosCall::Write, 1, ENOSPC, 10},
      {"write of a full buffer", DosCall::Write, 1, ENOSPC, 200},
      {"second full buffer", DosCall::Write, 2, EIO, 300},
      {"flush", DosCall::Flush, 1, EIO, 10},
      {"close", DosCall::Close, 1, EIO, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ChildResult child = RunInChild(dir.Path(), [&c] {
      PlanFault(c.call, c.nth, c.host_errno);
      TextFile file;
      CreateText(file, "OUT.TXT");
      WriteText(file, Rep(c.bytes, 'w'));
      CloseText(file);
    });
    EXPECT_EQ("Runtime error 101\r\n", child.Stdout);
    EXPECT_EQ(101, child.Status);
  }
}

TEST_F(TextFileTest, FailingOpenStopsTheRun) {
  struct Case {
    const char* what;
    void (*open)(TextFile&, std::string_view);
  } const cases[] = {{"read", OpenTextRead}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ChildResult child = RunInChild(dir.Path(), [&c] {
      TextFile file;
      // Nothing has put NONE.DIR in place, so the open itself fails and the run ends before any
      // read.
      c.open(file, "NONE.DIR");
    });
    EXPECT_EQ("Runtime error 2\r\n", child.Stdout);
    EXPECT_EQ(2, child.Status);
  }
}

// Two misuses share error 6: reading a file that was created for writing, and opening one that is
// still open.
TEST_F(TextFileTest, UseInTheWrongModeStops) {
  Put("IN.TXT", "abc");
  test::ChildResult read_writing = RunInChild(dir.Path(), [] {
    TextFile file;
    CreateText(file, "OUT.TXT");
    ReadByte(file);
  });
  EXPECT_EQ("Runtime error 6\r\n", read_writing.Stdout);
  test::ChildResult open_twice = RunInChild(dir.Path(), [] {
    TextFile file;
    OpenTextRead(file, "IN.TXT");
    OpenTextRead(file, "IN.TXT");
  });
  EXPECT_EQ("Runtime error 6\r\n", open_twice.Stdout);
}

TEST_F(TextFileTest, CreateTextEmptiesAFile) {
  Put("OLD.TXT", "old content");
  TextFile file;
  // Creating alone must cut the old content, as no byte is written after it.
  CreateText(file, "OLD.TXT");
  CloseText(file);
  EXPECT_EQ("", Get("OLD.TXT"));
}

TEST_F(TextFileTest, LargeBufferWritesInBlocksAndARefusedOneFallsBack) {
  const std::string data = Rep(70000, 'd');
  // The expected writes are the 70000 bytes divided by the buffer size, rounded up: 2 for 65536,
  // 18 for 4096 and 547 for 128. The size depends on how many heap buffers are out already: the
  // first ShallowTextBuffers files get the large one, later files the 4096. A refused allocation
  // is no error, the file just keeps its built-in buffer.
  struct Case {
    const char* what;
    int held;  // heap buffers already out, as the levels of nesting above hold them
    bool refuse;
    TextIndex size;
    int writes;
  } const cases[] = {{"shallow: 65536 bytes", 0, false, ShallowTextBufferSize, (70000 + 65535) / 65536},
                     {"the last shallow one", ShallowTextBuffers - 1, false, ShallowTextBufferSize, 2},
                     {"deeper: 4096 bytes", ShallowTextBuffers, false, LargeTextBufferSize, (70000 + 4095) / 4096},
                     {"refused", 0, true, DefaultTextBufferSize, (70000 + 127) / 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearFaultPlan();
    std::vector<TextFile> above(static_cast<std::size_t>(c.held));
    for (TextFile& f : above) AttachTextBuffer(f);
    // Planned after the files above have their buffers, so the first allocation it counts is the
    // tested file's.
    if (c.refuse) PlanAllocationFailure(AllocKind::TextBuffer, 1);
    TextFile file;
    AttachTextBuffer(file);
    EXPECT_EQ(c.size, file.BufferSize);
    CreateText(file, "BIG.TXT");
    WriteText(file, data);
    CloseText(file);
    EXPECT_EQ(c.writes, FaultCallCount(DosCall::Write));
    EXPECT_EQ(data, Get("BIG.TXT"));
    // Released only after CloseText, which still has to write what the buffer holds.
    ReleaseTextBuffer(file);
    EXPECT_EQ(DefaultTextBufferSize, file.BufferSize);
    EXPECT_EQ(file.DefaultBuffer, file.Buffer);
    // Without this the buffers would stay counted as out, and the next case would start at the
    // wrong depth.
    for (TextFile& f : above) ReleaseTextBuffer(f);
  }
  // Given back, the shallow buffers are there again for the next file.
  TextFile again;
  AttachTextBuffer(again);
  EXPECT_EQ(ShallowTextBufferSize, again.BufferSize);
  ReleaseTextBuffer(again);
}

// A small file gets a buffer that just holds it: read in one call, the end found by a second, and
// written in one; bytes beyond what was announced (the file grew, or the copy came out longer) still
// all go through, in more calls. A large size, and no size, get the usual buffer, and a file that has
// been read from keeps its own.
TEST_F(TextFileTest, ABufferFittedToASmallFileStillMovesEveryByte) {
  // One more read than the data needs is expected, since only a read that brings nothing shows the
  // end: 1500 bytes come as 1280, 220 and 0, so 3 reads, and an empty file takes 1. Writes have no
  // such extra call: 1500 bytes take 2, an empty file none.
  struct Case {
    const char* what;
    std::size_t announced, actual;
    TextIndex size;
    int reads;
  } const cases[] = {{"as announced", 250, 250, 1280, 2},
                     {"grown past the buffer", 250, 1500, 1280, 3},
                     {"empty", 0, 0, 1280, 1},
                     {"no smaller than the usual buffer", 3900, 3900, ShallowTextBufferSize, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string data;
    // Only letters, so no 0x1A can end the data before the physical end.
    for (std::size_t i = 0; i < c.actual; ++i) data += static_cast<char>('a' + i % 26);
    Put("IN.TXT", data);
    TextFile in, out;
    OpenTextRead(in, "IN.TXT");
    // A file already open may still take a new buffer as long as nothing has been read from it.
    AttachTextBuffer(in, static_cast<std::uint32_t>(c.announced));
    AttachTextBuffer(out, static_cast<std::uint32_t>(c.announced));
    EXPECT_EQ(c.size, in.BufferSize);
    EXPECT_EQ(c.size, out.BufferSize);
    ClearFaultPlan();
    CreateText(out, "OUT.TXT");
    while (!AtDataEnd(in)) WriteByte(out, ReadByte(in));
    CloseText(in);
    CloseText(out);
    EXPECT_EQ(c.reads, FaultCallCount(DosCall::Read));
    EXPECT_EQ(static_cast<int>((c.actual + c.size - 1) / c.size), FaultCallCount(DosCall::Write));
    EXPECT_EQ(data, Get("OUT.TXT"));
    ReleaseTextBuffer(in);
    ReleaseTextBuffer(out);
  }
  Put("IN.TXT", "AB");
  TextFile read_from;
  OpenTextRead(read_from, "IN.TXT");
  EXPECT_EQ('A', ReadByte(read_from));
  // The first read brought 'B' into the old buffer along with 'A'. Changing buffers now would lose
  // it, so the request is passed over and the size stays.
  AttachTextBuffer(read_from, 2);
  EXPECT_EQ(DefaultTextBufferSize, read_from.BufferSize);
  EXPECT_EQ('B', ReadByte(read_from));
  CloseText(read_from);
}

// The first disk read brings the 'A', the second brings nothing, and from then on the end is
// remembered. ReadByte goes on giving 0x1A, though the file holds none, and neither AtDataEnd nor
// SkipLine asks the disk again, hence 2 reads after five rounds.
TEST_F(TextFileTest, ReadingPastTheEndAsksTheDiskOnce) {
  Put("IN.TXT", "A");
  TextFile file;
  OpenTextRead(file, "IN.TXT");
  ClearFaultPlan();
  EXPECT_EQ('A', ReadByte(file));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(0x1A, ReadByte(file));
    EXPECT_TRUE(AtDataEnd(file));
    SkipLine(file);
  }
  EXPECT_EQ(2, FaultCallCount(DosCall::Read));
  CloseText(file);
}

}  // namespace
}  // namespace kovra

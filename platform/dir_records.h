// The one reader of a directory's records: every listing and scan of the platform goes through it.
#pragma once

#include <dirent.h>

namespace kovra {

// One pass over the records of a directory open for reading (Fd), from where its position stands.
struct DirRecords {
  int Fd = -1;
  long Got = 0;  // the bytes of records in the buffer
  long At = 0;   // the next record's place in it
};

// The next record of the pass, "." and ".." among them, or nullptr: at the end (*error 0) or where
// the host refuses the read (*error its errno). A record stays valid until the next call; one pass
// at a time, since every pass reads into the platform's one listing buffer.
const dirent64* NextDirRecord(DirRecords& records, int* error);

}  // namespace kovra

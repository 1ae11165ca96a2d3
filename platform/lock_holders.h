// Who holds a lock that keeps a run waiting, as far as the system tells (/proc/locks): the words
// the lock's wait and its stop name the holder with.
#pragma once

#include <string>

namespace kovra {

// The holders of the locks on the file behind fd that stand in the way of a flock of it, exclusive
// (for_writing) or shared: "process 1234 (flock), user alice", joined by ", " where there are more.
// An OFD lock is told as one that names no process. "" where the system tells none (no /proc, a
// holder in another file system's view of the file).
std::string LockHolders(int fd, bool for_writing);

}  // namespace kovra

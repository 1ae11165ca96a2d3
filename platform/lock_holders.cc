#include "platform/dos_text.h"
#include "platform/lock_holders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_calls.h"

// Each line of /proc/locks: "ID: KIND MODE ACCESS PID MAJOR:MINOR:INODE START END", with "->" after
// the ID for a process that waits for the lock rather than holds it. MAJOR and MINOR are in hex.

namespace kovra {

namespace {

struct HeldLock {
  std::string Kind;    // FLOCK, POSIX, OFDLCK, LEASE, ...
  std::string Access;  // READ or WRITE
  long Pid = 0;        // -1 for an OFD lock, 0 for a process this system does not show
};

// The locks held on the file of device dev and inode ino; with none on that device, those on an
// inode of that number (some file systems show another device in /proc/locks than in a status).
std::vector<HeldLock> LocksOn(dev_t dev, ino_t ino) {
  std::vector<HeldLock> exact;
  std::vector<HeldLock> by_inode;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string id, kind, mode, access, pid, place;
    words >> id >> kind;
    if (kind == "->") continue;  // a waiter, perhaps this very run
    words >> mode >> access >> pid >> place;
    unsigned long major_no = 0, minor_no = 0;
    unsigned long long inode = 0;
    if (std::sscanf(place.c_str(), "%lx:%lx:%llu", &major_no, &minor_no, &inode) != 3 || inode != ino) continue;
    const HeldLock held{kind, access, std::strtol(pid.c_str(), nullptr, 10)};
    by_inode.push_back(held);
    if (major_no == major(dev) && minor_no == minor(dev)) exact.push_back(held);
  }
  return exact.empty() ? by_inode : exact;
}

std::string UserName(uid_t uid) {
  passwd entry;
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
  return DosFormat(DosText("with id %s"), {std::to_string(uid)});
}

std::string Described(const HeldLock& held) {
  if (held.Pid == -1) return DosText("an OFD lock, which names no process");
  if (held.Pid <= 0) return DosText("a process this system does not show");
  const std::string proc = "/proc/" + std::to_string(held.Pid);
  const std::string pid = std::to_string(held.Pid);
  std::string name;
  std::getline(std::ifstream(proc + "/comm"), name);
  struct stat st;
  if (StatusAt(AT_FDCWD, proc.c_str(), &st, 0) != 0)
    return DosFormat(DosText("process %s (gone; one it started may hold the lock)"), {pid});
  if (name.empty()) return DosFormat(DosText("process %s, user %s"), {pid, UserName(st.st_uid)});
  return DosFormat(DosText("process %s (%s), user %s"), {pid, name, UserName(st.st_uid)});
}

}  // namespace

std::string LockHolders(int fd, bool for_writing) {
  struct stat st;
  if (StatusOf(fd, &st) != 0) return "";
  const std::vector<HeldLock> locks = LocksOn(st.st_dev, st.st_ino);
  // A flock waits only for flocks; the other kinds are named where no flock is seen, for a file
  // system that makes flocks of them.
  bool flocks = false;
  for (const HeldLock& held : locks) flocks = flocks || held.Kind == "FLOCK";
  // /proc/locks is read in pieces while other programs take and drop locks, and may then show one
  // lock twice: each holder is named once.
  std::vector<std::string> named;
  std::string text;
  for (const HeldLock& held : locks) {
    if (flocks && held.Kind != "FLOCK") continue;
    if (!for_writing && held.Access != "WRITE") continue;
    std::string described = Described(held);
    if (std::find(named.begin(), named.end(), described) != named.end()) continue;
    if (!text.empty()) text += ", ";
    text += described;
    named.push_back(std::move(described));
  }
  return text;
}

}  // namespace kovra

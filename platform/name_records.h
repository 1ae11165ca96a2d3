// The records of a directory's name map: its entries, with host name, DOS name and attribute byte,
// and the indexes that find them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dos_attributes.h"

namespace kovra {

struct NameEntry {
  std::string Host;  // the name on the host, as readdir gave it or the program spelt it
  std::string Dos;   // the upper-case 8.3 DOS name
  std::uint8_t Attr = 0;
  bool Gone = false;  // deleted or renamed away by the program; kept so that positions stay valid
  // A directory entry's own identity, from the listing or once a walk has gone into it: asked once
  // per run, after the lock like the map itself, instead of once for every path through it.
  bool DirKnown = false;
  dev_t DirDev = 0;
  ino_t DirIno = 0;
  // The listing takes a file's or directory's kind from the directory's records and asks for no
  // status, so the read-only bit of Attr is not known until someone asks for it (KnowReadOnly).
  bool ReadOnlyKnown = true;
};

// The entries of one upper-cased host name, in the order they came: nearly always a single one,
// held in place, so that a listing of thousands of names allocates no list for each.
struct TwinIndexes {
  int One = -1;           // the entry while there is only one, else -1
  std::vector<int> More;  // every entry once there are two or more

  const int* begin() const { return More.empty() ? &One : More.data(); }
  const int* end() const { return begin() + size(); }
  std::size_t size() const { return More.empty() ? (One >= 0 ? 1 : 0) : More.size(); }
  bool empty() const { return size() == 0; }
  int front() const { return *begin(); }
  int operator[](std::size_t k) const { return begin()[k]; }
  void push_back(int i) {
    if (One < 0 && More.empty()) {
      One = i;
      return;
    }
    if (More.empty()) More.push_back(std::exchange(One, -1));
    More.push_back(i);
  }
  void Erase(int i) {
    if (More.empty()) {
      if (One == i) One = -1;
      return;
    }
    std::erase(More, i);
    if (More.size() == 1) {
      One = More.front();
      More.clear();
    }
  }
};

struct NameMap {
  dev_t Dev = 0;
  ino_t Ino = 0;
  bool IsRoot = false;
  std::vector<NameEntry> Entries;  // in the host's order, then the program's own new entries
  std::unordered_map<std::string, int> ByDos;
  // Upper-cased host name to its entries; an exact host name is found among them (FindHostName).
  std::unordered_map<std::string, TwinIndexes> ByFold;
  std::unordered_map<std::string, std::string> UnlistedFold;  // upper-cased names of what is not listed: host names
  std::vector<std::string> Copies;  // host names of the program's temporary copies the listing passed over
  // The directory may be searched but not read: it holds only the entries found by trying
  // spellings (FindNamed), and cannot be listed.
  bool Unreadable = false;
};

// The longest DOS name, "NNNNNNNN.EEE": a host name that upper-cases to one is no longer.
constexpr std::size_t ShortHostNameMax = 12;

// A short host name and the kind of entry its record gives: a file or directory, what the listing
// hides without asking (FIFO, socket, device), or a link or a record of unknown kind, which only
// a status query tells.
struct ShortHostName {
  enum Kind : std::uint8_t { File, Dir, Hidden, Ask };
  std::string Name;
  Kind Of = Ask;

  bool operator==(const ShortHostName&) const = default;
};

}  // namespace kovra

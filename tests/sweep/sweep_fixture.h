// The directory every point of the fault sweep starts from: nested catalog files, a loop, path
// references, entries no catalog names, a user's own file under a temporary copy's name and a copy
// that a killed run left behind.
#pragma once

#include <string>
#include <vector>

namespace kovra::test {

// The top catalog of the fixture.
inline const std::string SweepTop = "DELKAR.DIR";

// The catalog files that a run updates, as host names in the fixture's top directory.
// SUB/DELKAR.DIR is only probed, never updated, and counts as a plain user file.
inline const std::vector<std::string> SweepCatalogs = {"DELKAR.DIR", "A.DIR", "B.DIR", "C.DIR", "NOTES.DIR"};

// One moment at which a clean run gives a catalog its new content.
struct Milestone {
  std::string Catalog;
  int Stage = 0;  // 1: the new content (for the top catalog: updated, no section yet); 2: top with section
};

// The order in which a clean run reaches the milestones: B.DIR inside the update of A.DIR, A.DIR
// inside that of the top catalog, then the leftover NOTES.DIR, then the new-entry section. C.DIR does
// not change and has none.
inline const std::vector<Milestone> SweepMilestones = {
    {"B.DIR", 1}, {"A.DIR", 1}, {"DELKAR.DIR", 1}, {"NOTES.DIR", 1}, {"DELKAR.DIR", 2}};

// Writes the fixture into the empty directory dir.
void WriteSweepFixture(const std::string& dir);

}  // namespace kovra::test

#pragma once
// Deleting a build folder with everything in it.
#include <filesystem>

namespace quenlari {

// Removes the tree at `root`, also when folders in it lack write or search permission for the
// owner (a bundle keeps the modes it was made with): such folders are opened up first. Links
// are removed, never followed. Best effort: what cannot be removed stays.
void remove_tree(const std::filesystem::path& root);

}  // namespace quenlari

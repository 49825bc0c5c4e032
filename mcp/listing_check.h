#pragma once
// Whether a notes folder still is as the last walk's listing (note_walk.h) left it: the check
// every search makes before it trusts the index. An unchanged folder costs one stat per entry
// and no more: the stored bytes are read a piece at a time, never decoded into entries, and the
// first difference ends the check.
#include <cstddef>
#include <filesystem>
#include <functional>

namespace kavro::mcp {

// Fills `out` with `n` bytes of the stored listing from `offset`; may throw.
using ListingRead = std::function<void(std::size_t offset, char* out, std::size_t n)>;

// True when every folder and note of the listing of `size` bytes stats as the listing has it,
// each trusted, and every folder's modification time still says nothing was added to it or
// taken from it. False on any difference, or when the bytes do not hold a listing that
// Listing::encode() wrote: the walk that follows then sees what changed, or finds the damage.
bool listing_unchanged(const std::filesystem::path& root, std::size_t size, const ListingRead& read);

}  // namespace kavro::mcp

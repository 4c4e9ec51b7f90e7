#pragma once
// The two packaged lists of the levels: "levels/list.txt" (one level bundle name per line) and
// "levels/dependencies.txt" (per line a bundle name and the bundles it needs, split at ";").
//
// Text rules of both: the bytes are decoded as packaged text (Ostrel::Utils::DecodeText: a
// byte-order mark chooses the encoding, UTF-8 without one); lines end with LF, CR or CR LF.
// Names are taken exactly as written: nothing is trimmed.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Bundle names in the order first listed, each once.
using BundleNameSet = std::vector<std::string>;
// Bundle name -> the bundles it needs.
using BundleDependencies = std::map<std::string, BundleNameSet, std::less<>>;

// The lines of a text, split at LF, CR and CR LF (a final terminator adds no line).
std::vector<std::string> SplitLines(std::string_view text);

// Every non-empty line, in order: the bundle names of levels 1, 2, ...
std::vector<std::string> ParseLevelList(std::string_view text);

// Adds the lines of a dependency list: a line whose first field is empty is skipped; further
// empty fields are dropped; repeated names collapse; lines with the same first field add to it.
void ParseDependencies(std::string_view text, BundleDependencies& into);

// Path helpers of the file manager: separators, names confined to a root,
// component-wise resolution without regard to case, folder creation and the
// wildcard match of listings.
//
// Data names files in any letter case and with '\\' separators; on this
// system names are case-sensitive, so every component is looked up as given
// first and then, failing that, by a scan of its folder (scans are cached and
// redone when the folder changes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/ascii.h"

namespace mfPath {

// Turns every '\\' into '/'.
std::string ToSlashes(std::string_view path);

// Normalises a root: '\\' into '/', and a trailing '/' unless it has one.
// An empty text stays empty (no root).
std::string NormaliseRoot(std::string_view root);

// Makes a name relative to a root confined to it: separators become '/',
// empty and "." components are dropped, ".." removes the component before it.
// Fails (answers false) for an absolute name (leading separator or a drive
// letter) and for a ".." that would leave the root. An empty result is
// allowed (the root itself).
bool ConfineRelative(std::string_view name, std::string& out);

// Resolves root + relative (relative with '/' separators) without regard to
// case. out receives the existing leading part in the letter case found on
// disk followed by the rest as given. Answers whether the whole path exists.
bool Resolve(const std::string& root, std::string_view relative, std::string& out);

// Creates a folder and its missing parents (a trailing '/' is ignored).
// Answers true when the folder exists afterwards. Never changes the working
// folder.
bool CreateFolders(const std::string& path);

// True when the path names an existing directory.
bool IsFolder(const std::string& path);

// The folder part of a path: up to and including its last '/' or '\\';
// empty when it has none.
std::string FolderPart(std::string_view path);

// ASCII lower case.
inline char Lower(char c) { return char(AsciiLower(static_cast<unsigned char>(c))); }

// Case-insensitive equality and ordering of two names (ASCII folding, bytes
// compared as unsigned).
bool EqualNoCase(std::string_view a, std::string_view b);
int CompareNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Matches a name against a find pattern without regard to case: '*' any run
// of characters, '?' one character; "*.*" and "*" match every name.
bool WildMatch(std::string_view pattern, std::string_view name);

// Forgets every cached folder scan.
void ClearCache();

}  // namespace mfPath

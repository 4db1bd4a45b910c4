#pragma once
// The single-entry file-system steps of our file operation. Paths are raw bytes;
// symbolic links are never followed. Each call returns 0 or the errno of its failure.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/DescriptorOutput.h"  // WriteAll
#include "platform/core/DirectoryReader.h"

namespace ombrell::fileop {

enum class NodeKind { Missing, File, Directory, Link, Other };

struct NodeInfo {
  NodeKind kind = NodeKind::Missing;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  // Which mount it was reached through: a bind mount has the device number of its source.
  unsigned long long mountId = 0;
  bool hasMountId = false;
};

// lstat: a missing entry is kind Missing with result 0.
int LookUp(const std::string& path, NodeInfo& out);
bool SameNode(const NodeInfo& a, const NodeInfo& b);
// Whether both were reached through the same mount (by mount identity where the system tells it).
bool SameMount(const NodeInfo& a, const NodeInfo& b);

int RemoveEntry(const std::string& path);  // a file, link or special file
int RemoveEmptyFolder(const std::string& path);
// The names in a folder without "." and "..", the folder itself opened without following a link.
int ListFolder(const std::string& path, std::vector<std::string>& names);

// Steps relative to an open folder, for walking a tree without going through a link that
// replaces one of its folders meanwhile. `name` is one entry of that folder.
// Opens a folder to work inside it; links in the path are followed (the caller's own path).
int OpenFolder(const std::string& path, DirectoryDescriptor& out);
// Opens the subfolder `name` for listing, refusing a link; `info` describes what was opened.
int OpenFolderAt(const DirectoryDescriptor& parent, const std::string& name, DirectoryDescriptor& out,
                 NodeInfo& info);
int LookUpAt(const DirectoryDescriptor& folder, const std::string& name, NodeInfo& out);
int ListFolderAt(const DirectoryDescriptor& folder, std::vector<std::string>& names);
int RemoveEntryAt(const DirectoryDescriptor& folder, const std::string& name);
int RemoveEmptyFolderAt(const DirectoryDescriptor& folder, const std::string& name);

// Copies a regular file's bytes, mode and times. With replace, an existing target is replaced
// only once the copy is complete; without it, an existing target is an error (EEXIST).
int CopyFile(const std::string& from, const std::string& to, bool replace);
// Recreates a symbolic link with the same contents.
int CopyLink(const std::string& from, const std::string& to, bool replace);
// Creates `to` as a folder with the permissions of `from` plus owner rights (kept while filling).
int MakeFolderLike(const std::string& from, const std::string& to);
// Gives `to` the permissions and times of the folder `from`.
int FinishFolderLike(const std::string& from, const std::string& to);
// Creates a folder and its missing parents.
int MakeFolders(const std::string& path);

// rename(2); without replace an existing target is an error (EEXIST).
int RenameEntry(const std::string& from, const std::string& to, bool replace);
// link(2), a final symbolic link at from not followed; an existing target is an error (EEXIST).
int LinkEntry(const std::string& from, const std::string& to);

// symlink(2): a symbolic link at `at` holding text; an existing entry there is an error (EEXIST).
int MakeSymLink(const std::string& text, const std::string& at);

// The first of "name (2).ext", "name (3).ext", ... beside target that nothing has; target itself
// when none is free.
std::string FreeNameBeside(const std::string& target);
// Makes the entries of a folder (a rename into it, a removal from it) reach the disk, as SyncFile
// does for a file.
int SyncFolder(const std::string& folder);

// The absolute path with links and "." ".." resolved; empty when it cannot be resolved.
std::string ResolvedPath(const std::string& path);

// A short text for an errno value, in the system's own language.
std::string ErrorText(int error);
// The same text as a phrase for a list of reasons, without the full stop of a message.
std::string ErrorPhrase(int error);

}  // namespace ombrell::fileop

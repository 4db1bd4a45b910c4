#pragma once
// The settings that decide which of the files a search compares make the result list's groups.
// The window keeps one of these and gives a copy to each run; ombrell-scan sets them from its
// options. With every setting at its default the list shows what it always has, except that in
// the content modes the names of one file make no group by themselves.
namespace ombrell {

struct TResultSettings {
  // "ハードリンクを別のファイルとして表示する": in the content modes, the names of one file (the same
  // device and inode) count as files of their own, so that they make a group by themselves.
  bool HardLinksAsFiles = false;
  // "共有済みのグループを表示しない": in the content modes, a group whose files all share all their
  // blocks with one another (the file system says so) is left out: deleting any of them frees
  // nothing.
  bool HideSharedGroups = false;

  friend bool operator==(const TResultSettings&, const TResultSettings&) = default;
};

}  // namespace ombrell

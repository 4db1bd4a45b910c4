/*
 * Keeps the ignored groups in order and, beside them, an index from file path to the entries that
 * hold it. A change of the groups has to bring that index up to date, since Covers finds entries
 * only through it. GroupsOfRows turns selected rows into entries for the list, and GroupsLeftOut
 * asks Covers about the groups of a new result. The two JSON functions write the list as text and
 * read it back, refusing the whole text when one group is bad.
 */
#include "engine/IgnoreList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <set>

#include "engine/JsonFields.h"
#include "engine/ResultExport.h"

namespace ombrell {

namespace {

constexpr std::string_view kFormat = "ombrell-ignored-groups";
constexpr int kVersion = 1;

// The order of the files does not matter, and mode and time are left out of the comparison. The
// sizes must be equal first, because this form of is_permutation takes the length of b from a.
bool SameFiles(const TIgnoredGroup& a, const TIgnoredGroup& b) {
  if (a.files.size() != b.files.size()) return false;
  return std::is_permutation(a.files.begin(), a.files.end(), b.files.begin());
}

// Tries the modes against ModeName, the function that writes the name, so the two directions
// cannot drift apart. On false, mode is left untouched.
bool ModeOfName(const QString& name, TSearchMode& mode) {
  for (const TSearchMode m :
       {smNameMatch, smSizeMatch, smContentMatch, smDateMatch, smExtMatch, smSimilarImage}) {
    if (name.toStdString() == ModeName(m)) {
      mode = m;
      return true;
    }
  }
  return false;
}

// Fills group as it reads, so after false it may hold some of the files and has to be thrown away.
bool GroupFromJson(const QJsonValue& value, TIgnoredGroup& group) {
  if (!value.isObject()) return false;
  const QJsonObject object = value.toObject();
  if (!ModeOfName(object.value(QStringLiteral("mode")).toString(), group.mode)) return false;
  if (!Int64FromJson(object.value(QStringLiteral("added_ns")), group.added)) return false;
  const QJsonValue files = object.value(QStringLiteral("files"));
  // A group without files makes the text unreadable here; Add alone would drop it without a word.
  if (!files.isArray() || files.toArray().isEmpty()) return false;
  for (const QJsonValue& fileValue : files.toArray()) {
    if (!fileValue.isObject()) return false;
    const QJsonObject fileObject = fileValue.toObject();
    TIgnoredFile file;
    if (!PathFromJson(fileObject, file.path) || !IdentityFromJson(fileObject, file.identity) ||
        !FileSystemFromJson(fileObject, file.identity, file.fileSystem) ||
        !Int64FromJson(fileObject.value(QStringLiteral("size")), file.identity.size) ||
        file.identity.size < 0)
      return false;
    group.files.push_back(std::move(file));
  }
  return true;
}

}  // namespace

bool TIgnoreList::Add(TIgnoredGroup group) {
  if (group.files.empty()) return false;
  if (std::any_of(groups_.begin(), groups_.end(),
                  [&](const TIgnoredGroup& g) { return SameFiles(g, group); }))
    return false;
  groups_.push_back(std::move(group));
  // Index reads the files from groups_, so the group must already be in its place.
  Index(groups_.size() - 1);
  return true;
}

void TIgnoreList::Remove(std::size_t index) {
  if (index >= groups_.size()) return;
  groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(index));
  // Erasing moves the later entries down by one (with entry 1 gone, entry 2 becomes 1), so the
  // group numbers stored in the index no longer fit and it is built anew.
  Reindex();
}

bool TIgnoreList::Remove(const TIgnoredGroup& group) {
  // Compares the whole entry, mode and time included, unlike Add, which looks at the files alone.
  const auto at = std::find(groups_.begin(), groups_.end(), group);
  if (at == groups_.end()) return false;
  Remove(static_cast<std::size_t>(at - groups_.begin()));
  return true;
}

void TIgnoreList::Clear() {
  groups_.clear();
  byPath_.clear();
}

void TIgnoreList::Index(std::size_t group) {
  const std::vector<TIgnoredFile>& files = groups_[group].files;
  for (std::size_t file = 0; file < files.size(); ++file)
    byPath_[files[file].path].push_back(Place{static_cast<uint32_t>(group), static_cast<uint32_t>(file)});
}

void TIgnoreList::Reindex() {
  byPath_.clear();
  for (std::size_t group = 0; group < groups_.size(); ++group)
    Index(group);
}

bool TIgnoreList::Covers(const TResultRows& rows, std::span<const uint32_t> members,
                         FileSystemKeys& keys) const {
  // Without this check an empty group would have no front row to start from.
  if (members.empty() || byPath_.empty()) return false;
  const auto placesOf = [this, &rows](uint32_t row) -> const std::vector<Place>* {
    const auto found = byPath_.find(std::string(rows.Caption(row)));
    return found == byPath_.end() ? nullptr : &found->second;
  };
  // An entry that covers the group must hold its first row's path, so only the entries at that
  // path are tried. The rows may be fewer than the entry's files: an entry of A, B and C covers a
  // group of A and B, but not one of A, B and D. Files spread over two entries do not count as
  // covered.
  const std::vector<Place>* candidates = placesOf(members.front());
  if (!candidates) return false;
  for (const Place& candidate : *candidates) {
    const TIgnoredGroup& group = groups_[candidate.group];
    const bool all = std::all_of(members.begin(), members.end(), [&](uint32_t row) {
      const std::vector<Place>* places = placesOf(row);
      if (!places) return false;
      return std::any_of(places->begin(), places->end(), [&](const Place& place) {
        const TIgnoredFile& file = group.files[place.file];
        const FileIdentity& now = rows.Identity(row);
        return place.group == candidate.group && SameRecordedFile(file.identity, file.fileSystem, now, [&] {
                 return keys.At(rows.Caption(row), now.device);
               });
      });
    });
    if (all) return true;
  }
  return false;
}

std::vector<TIgnoredGroup> GroupsOfRows(const TResultRows& rows, const TRowGroups& groups,
                                        const std::vector<std::size_t>& selected, int64_t now) {
  // A set, so selecting rows of groups 3, 1 and 3 gives one entry for group 1 and then one for
  // group 3. All rows of a chosen group are recorded, not only the selected ones.
  std::set<uint32_t> chosen;
  for (const std::size_t row : selected)
    if (row < groups.groupOf.size() && groups.groupOf[row] != 0) chosen.insert(groups.groupOf[row]);
  const TGroupMembers members = MembersOf(groups);
  FileSystemKeys keys;
  std::vector<TIgnoredGroup> result;
  for (const uint32_t g : chosen) {
    TIgnoredGroup group;
    group.mode = rows.RunMode;
    group.added = now;
    for (const uint32_t row : members.RowsOf(g)) {
      std::string path(rows.Caption(row));
      // The key is asked for while path still has its text; the next line moves it away.
      std::string fileSystem = keys.At(path, rows.Identity(row).device);
      group.files.push_back(TIgnoredFile{std::move(path), rows.Identity(row), std::move(fileSystem)});
    }
    result.push_back(std::move(group));
  }
  return result;
}

TLeftOutGroups GroupsLeftOut(const TResultRows& rows, const TRowGroups& groups, const TIgnoreList& list) {
  TLeftOutGroups leftOut;
  // Sized before the early return, so the result has one flag per row even when nothing is left
  // out.
  leftOut.rows.assign(rows.Count(), false);
  if (list.Empty() || groups.count == 0) return leftOut;
  const TGroupMembers members = MembersOf(groups);
  FileSystemKeys keys;
  for (uint32_t g = 1; g <= groups.count; ++g) {
    const std::span<const uint32_t> group = members.RowsOf(g);
    if (!list.Covers(rows, group, keys)) continue;
    ++leftOut.groups;
    for (const uint32_t row : group)
      leftOut.rows[row] = true;
  }
  return leftOut;
}

std::string IgnoreListJson(const TIgnoreList& list) {
  std::string out = "{\"format\":\"";
  out.append(kFormat).append("\",\"version\":").append(std::to_string(kVersion)).append(",\"groups\":[");
  bool firstGroup = true;
  for (const TIgnoredGroup& group : list.Groups()) {
    out.append(firstGroup ? "\n" : ",\n");
    firstGroup = false;
    out.append("{\"mode\":");
    AppendJsonString(out, ModeName(group.mode));
    // Quoted as text, so that nanosecond counts above 2^53 keep all their digits in readers that
    // hold JSON numbers as doubles.
    out.append(",\"added_ns\":\"").append(std::to_string(group.added)).append("\",\"files\":[");
    bool firstFile = true;
    for (const TIgnoredFile& file : group.files) {
      if (!firstFile) out.push_back(',');
      firstFile = false;
      out.push_back('{');
      AppendJsonPath(out, file.path);
      out.append(",\"size\":\"").append(std::to_string(file.identity.size)).append("\",");
      AppendJsonIdentity(out, file.identity);
      AppendJsonFileSystem(out, file.fileSystem);
      out.push_back('}');
    }
    out.append("]}");
  }
  out.append("\n]}\n");
  return out;
}

TIgnoreListRead ReadIgnoreListJson(std::string_view bytes, TIgnoreList& list) {
  list.Clear();
  QJsonParseError error{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return TIgnoreListRead::NotOurs;
  const QJsonObject object = document.object();
  if (object.value(QStringLiteral("format")).toString().toStdString() != kFormat)
    return TIgnoreListRead::NotOurs;
  int64_t version = 0;
  if (!Int64FromJson(object.value(QStringLiteral("version")), version) || version < 1)
    return TIgnoreListRead::Broken;
  // Tested before the groups are looked at, so a later form is reported as Newer even if its
  // groups are built differently. Version 2 ends here, version 0 has already ended as Broken.
  if (version > kVersion) return TIgnoreListRead::Newer;
  const QJsonValue groups = object.value(QStringLiteral("groups"));
  if (!groups.isArray()) return TIgnoreListRead::Broken;
  // Filled apart from list: if the third of five groups is bad, list stays empty instead of
  // keeping the first two. Add also drops a group whose files are already there, which is no
  // error.
  TIgnoreList read;
  for (const QJsonValue& value : groups.toArray()) {
    TIgnoredGroup group;
    if (!GroupFromJson(value, group)) return TIgnoreListRead::Broken;
    read.Add(std::move(group));
  }
  list = std::move(read);
  return TIgnoreListRead::Read;
}

}  // namespace ombrell

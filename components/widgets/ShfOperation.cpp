#include "components/widgets/ShfOperation.h"

#include <new>
#include <utility>

#include "platform/fileop/widgets/FileOperationWidgetDialogs.h"

namespace ombrell {

namespace {

constexpr std::size_t kSpareBytes = 10;

// One buffer of the request; a failed allocation is the component's own error.
std::vector<char> AllocateNameBuffer(const std::vector<std::string>& names) {
  try {
    return TShfOperation::MakeNameBuffer(names);
  } catch (const std::bad_alloc&) {
    throw EShfOperationError(kShfNoMemoryText);
  } catch (const std::length_error&) {
    throw EShfOperationError(kShfNoMemoryText);
  }
}

// The request must not point at the run's buffers once they are gone, however the run ends.
class BufferReferences {
 public:
  explicit BufferReferences(fileop::FileOperationRequest& request) : request_(request) {}
  ~BufferReferences() {
    request_.pFrom = nullptr;
    request_.pTo = nullptr;
    request_.lpszProgressTitle = nullptr;
    request_.pExpected = nullptr;
  }
  BufferReferences(const BufferReferences&) = delete;
  BufferReferences& operator=(const BufferReferences&) = delete;

 private:
  fileop::FileOperationRequest& request_;
};

}  // namespace

TShfOperation::TShfOperation(TComponent* Owner)
    : TComponent(Owner), FCall([](fileop::FileOperationRequest& request) {
        return fileop::RunFileOperation(request, fileop::CurrentFileOperationDialogs());
      }) {}

TShfOperation::~TShfOperation() = default;

void TShfOperation::SetFileOperationCall(TFileOperationCall call) {
  FCall = std::move(call);
}

std::vector<char> TShfOperation::MakeNameBuffer(const std::vector<std::string>& names) {
  std::size_t size = kSpareBytes;
  for (const std::string& name : names)
    size += name.size() + 1;
  std::vector<char> buffer(size, '\0');
  std::size_t pos = 0;
  for (const std::string& name : names) {
    std::copy(name.begin(), name.end(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += name.size() + 1;
  }
  return buffer;
}

uint16_t TShfOperation::FlagSet() const {
  uint16_t flags = 0;
  if (Options.ALLOWUNDO) flags |= fileop::kFofAllowUndo;
  if (Options.FILESONLY) flags |= fileop::kFofFilesOnly;
  if (Options.MUILIDESTFILES) flags |= fileop::kFofMultiDestFiles;
  if (Options.NOCONFIRMATION) flags |= fileop::kFofNoConfirmation;
  if (Options.NOCONFIRMMKDIR) flags |= fileop::kFofNoConfirmMkdir;
  if (Options.RENAMEONCOLLISION) flags |= fileop::kFofRenameOnCollision;
  if (Options.SILENT) flags |= fileop::kFofSilent;
  if (Options.SIMPLEPROGRESS) flags |= fileop::kFofSimpleProgress;
  if (Options.NOFOLDERS) flags |= fileop::kFofNoFolders;
  return flags;
}

uint32_t TShfOperation::ShellFunc(TwFunc operation) {
  switch (operation) {
    case foMOVE:
      return fileop::kFoMove;
    case foCOPY:
      return fileop::kFoCopy;
    case foDELETE:
      return fileop::kFoDelete;
    case foRENAME:
      return fileop::kFoRename;
  }
  return 0;
}

int32_t TShfOperation::Execute() {
  if (FromFFList.empty()) throw EShfOperationError(kShfNoFileText);
  if (!FromIdentities.empty() && FromIdentities.size() != FromFFList.size())
    throw std::invalid_argument("ShfOperation: one identity per source");
  const uint16_t flags = FlagSet();
  const std::vector<char> source = AllocateNameBuffer(FromFFList);
  std::vector<char> target;
  if (Options.MUILIDESTFILES) {
    if (ToFiles.empty()) throw EShfOperationError(kShfNoTargetText);
    target = AllocateNameBuffer(ToFiles);
  } else {
    // The folder as a list of one name: the text, a NUL and one more NUL.
    target.assign(ToFolder.begin(), ToFolder.end());
    target.resize(ToFolder.size() + 2, '\0');
  }

  FFileOp = fileop::FileOperationRequest{};
  const BufferReferences released(FFileOp);
  FFileOp.hwnd = nullptr;
  FFileOp.wFunc = ShellFunc(OperationF);
  FFileOp.fFlags = flags;
  FFileOp.pFrom = source.data();
  FFileOp.pTo = target.data();
  FFileOp.fAnyOperationsAborted = 0;
  FFileOp.hNameMappings = nullptr;
  FFileOp.lpszProgressTitle = ProgressTitle.empty() ? nullptr : ProgressTitle.c_str();
  if (!FromIdentities.empty()) FFileOp.pExpected = FromIdentities.data();

  const int32_t result = FCall(FFileOp);
  FAbort = FFileOp.fAnyOperationsAborted != 0;
  return result;
}

}  // namespace ombrell

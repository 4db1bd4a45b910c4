#pragma once
// What a walk leaves out: the subfolders it does not go into. The walk and the workers that read
// folders ahead for it ask the same object, from several threads at once, so it must not change
// while a walk uses it.
#include <string_view>

namespace ombrell {

class WalkFilter {
 public:
  virtual ~WalkFilter() = default;
  // Whether the walk goes into the subfolder name of the folder whose path, with its final
  // delimiter, is base.
  virtual bool EntersFolder(std::string_view base, std::string_view name) const = 0;
  // Whether EntersFolder looks at base at all: when it does not, it is given empty, and the walk
  // keeps no paths of the folders read ahead.
  virtual bool NeedsBase() const = 0;
};

}  // namespace ombrell

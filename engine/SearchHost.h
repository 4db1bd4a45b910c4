#pragma once
// What a search run needs from the window (or a test, or the command line) besides the result rows.
#include <cstdint>
#include <string>

#include "engine/CacheNotice.h"
#include "platform/core/PictureDecoder.h"
#include "platform/core/VB2.h"

namespace ombrell {

// The one progress display: Max is a count minus one (may be below 0), Position steps from 0.
class TProgressDisplay {
 public:
  virtual ~TProgressDisplay() = default;
  virtual void SetMax(int64_t max) = 0;
  virtual void SetPosition(int64_t position) = 0;
};

class TSearchHost {
 public:
  virtual ~TSearchHost() = default;
  // true: hide the start button and show the stop button in its place; false: the reverse.
  virtual void SetRunning(bool running) = 0;
  // true: hourglass cursor; false: back to the default cursor.
  virtual void SetBusyCursor(bool busy) = 0;
  // Lets pending window events run; may be called per item (DoEvents is time-sliced).
  virtual void Pump() { DoEvents(); }
  // A target that could not be looked up (the run goes on without it); the window passes over it.
  virtual void LookupFailed(const std::string& /*path*/, int /*error*/) {}
  // A file the whole-file comparison could not read, with the system's error number: it is left
  // out, and the run goes on. Told once the files are compared, in table order.
  virtual void ReadFailed(const std::string& /*path*/, int /*error*/) {}
  // The verdict cache could not be used (the run goes on without it), told once per problem.
  virtual void CacheNotice(const TCacheNotice& /*notice*/) {}
  // The similar-picture mode's decoder, used from several threads at once; nullptr: no file is a
  // picture.
  virtual const PictureDecoder* Pictures() const { return nullptr; }
  // The files the similar-picture mode left out because they were no picture, or could not be
  // read or decoded. Told once they are decoded, also when there are none.
  virtual void NotPictures(std::size_t /*count*/) {}
};

}  // namespace ombrell

#pragma once
// The application-wide hourglass for as long as the object lives.
namespace ombrell {

class CursorHourglass {
 public:
  CursorHourglass();
  ~CursorHourglass();
  CursorHourglass(const CursorHourglass&) = delete;
  CursorHourglass& operator=(const CursorHourglass&) = delete;
};

}  // namespace ombrell

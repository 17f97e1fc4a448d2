#include "stripflip/window.h"

#include <algorithm>

bool Window::Take(std::uint64_t begin, std::uint64_t end) {
  const std::uint64_t from = empty() ? begin : std::min(begin_, begin);
  const std::uint64_t to = empty() ? end : std::max(end_, end);
  if (to - from > kSize) return false;
  begin_ = from;
  end_ = to;
  return true;
}

bool Window::Load(TiffFile* file) {
  if (empty()) return true;
  const std::size_t size = end_ - begin_;
  std::size_t got = 0;
  if (!file->Read(begin_, bytes_, size, &got)) return false;
  return got == size || file->Resized();
}

bool Window::Store(TiffFile* file) const {
  return empty() || file->Write(begin_, bytes_, end_ - begin_);
}

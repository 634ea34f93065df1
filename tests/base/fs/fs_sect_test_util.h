// A typed section on a memory stream for the table tests: write through one section, then
// read the bytes back through a fresh one, in either encoding.
#pragma once

#include <memory>
#include <string>

#include "fs_test_util.h"

namespace fstest {

template <class Sec>
class OnStream {
 public:
  explicit OnStream(const std::string& bytes = "", bool binary = false)
      : stream_(streamWith(bytes)), binary_(binary), section_(std::make_unique<Sec>()) {
    attach();
  }
  Sec& operator*() { return *section_; }
  Sec* operator->() { return section_.get(); }
  std::string bytes() {
    section_->flush();
    return contentOf(stream_);
  }
  // A new section on the same stream, as a reader that opens it afresh sees it.
  Sec& reopen() {
    section_->flush();
    section_ = std::make_unique<Sec>();
    attach();
    return *section_;
  }

 private:
  void attach() {
    section_->attach(stream_, 1);
    section_->setBinary(binary_);
  }

  CComPtr<IStream> stream_;
  bool binary_;
  std::unique_ptr<Sec> section_;
};

}  // namespace fstest

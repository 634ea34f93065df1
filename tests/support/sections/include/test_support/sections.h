// Sections over memory streams, as the tests of the readers and writers use them: a section
// holding given bytes, and the bytes a section holds. One thread at a time, as a section.
#pragma once

#include <memory>
#include <string>

#include "base/fs/fs_defs.h"

namespace test_support {

// A writable section over a new memory stream holding `bytes`, in the binary or the text
// encoding, positioned at 0. Throws std::bad_alloc when no memory stream can be made.
[[nodiscard]] std::unique_ptr<FsSecCl> sectionOf(const std::string& bytes, bool binary);

// Everything the section holds, after a flush the test expects to succeed; leaves it
// positioned at 0.
[[nodiscard]] std::string contentOf(FsSecCl& s);

}  // namespace test_support

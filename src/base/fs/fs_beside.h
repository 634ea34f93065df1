// FsBesideFile is a new file beside a target in a folder the user chose, which others may write
// to: the retain-data export, the save's copy of a project file, an unpacked message file, an
// unpacked data set. It is created owner-only (0600) and exclusively under a fresh short name
// in the target's folder (kFsBesidePrefix, a tag of the target's name and eight hex digits from
// the system's random source) nobody can foresee, or in the
// private base folder of temporary files when the target's folder takes no new file
// (PlatformCreateBeside); it is written only through the descriptor of its creation and put in
// place by the platform's one put-in-place (ReplaceOpenFileA): synced and closed (each checked),
// and then in the target's place in one step only while its name still names that very file.
// The target keeps who may use it: the bits of the file the caller opened and saves with its
// group and access ACL, or by the platform's rule those of the old target when it is the user's
// own file with one name, else a new file's default mode; where a new file cannot keep that, the
// content goes into the target itself, its old content first in a rollback journal that puts
// it back if that fails or is cut off (the platform's save into the file, files.h). A failure
// leaves the target as it was (ERROR_FILE_CORRUPT: damaged, its journal kept for the next open). A file not put in
// place goes with the object, its name removed only while it still names the file.
//
// Thread rules: one object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/crt.h"
#include "platform/files.h"

// The start of the name of every file made beside a target.
inline constexpr const char* kFsBesidePrefix = ".~fs.";

class FsBesideFile {
 public:
  // Creates the file beside `target` (PlatformCreateBeside); a name already taken is followed
  // by a fresh one. valid() tells whether it was made.
  explicit FsBesideFile(std::string target);
  ~FsBesideFile();
  FsBesideFile(const FsBesideFile&) = delete;
  FsBesideFile& operator=(const FsBesideFile&) = delete;

  // Whether the file was made and is still open (not yet handed to putInPlace).
  bool valid() const { return m_file.valid(); }
  // The file's path; empty when it was not made.
  const std::string& name() const { return m_name; }
  // The descriptor to write through, -1 when not made. Bytes left in buffer() go first at the
  // latest in putInPlace, so a caller writes through one of the two.
  int descriptor() const { return m_file.get(); }
  // Writes all bytes through the descriptor; false when the file is not open or a write fails.
  [[nodiscard]] bool write(const void* bytes, std::size_t size);
  // A stream buffer over the descriptor, for writers on a standard stream.
  std::streambuf& buffer() { return m_buffer; }
  // Syncs and closes the complete file and puts it in the target's place in one step
  // (ReplaceOpenFileA), with `keptMode` (PlatformKeptMode of the file the caller opened and now
  // saves) or by the rule for the file at the target (kModeOfReplaced), and with the kept mode
  // `keptGroup`, the group of that file where the saver may give it. False with the last
  // error set when a write, the sync or the close failed (ERROR_WRITE_FAULT for an I/O error),
  // when the name no longer names the file or the move failed; the target is then as it was.
  // With `opened` (the file the caller opened), keptMode and keptGroup hold only while the
  // target still is that file. Called once: the file goes with the call.
  [[nodiscard]] bool putInPlace(DWORD keptMode = kModeOfReplaced, DWORD keptGroup = kNoKeptGroup,
                                const FileIdentity* opened = nullptr);
  // After putInPlace: the file that holds the saved content at the target (this file, or the
  // target itself when the save went into it), also when the call failed only at the folder's
  // sync (ERROR_DISK_OPERATION_FAILED). False when the content is not at the target.
  [[nodiscard]] bool placedFile(FileIdentity& placed) const {
    placed = m_placed;
    return m_placed != FileIdentity{};
  }

 private:
  // Collects what a stream writes and hands it to write() in blocks.
  class Buffer final : public std::streambuf {
   public:
    explicit Buffer(FsBesideFile& file);

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    static constexpr std::size_t kSize = 64 * 1024;
    bool drain();

    FsBesideFile& m_file;
    std::vector<char> m_bytes = std::vector<char>(kSize);  // not on the caller's stack
  };

  std::string m_target;
  std::string m_name;
  UniqueCrtFile m_file;
  Buffer m_buffer{*this};
  bool m_writeFailed = false;
  FileIdentity m_placed;
};

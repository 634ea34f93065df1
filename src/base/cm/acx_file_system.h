// The file systems through which the AcX reader reaches its files: the interface
// CAcxFileSystemBase and CAcxZFileSystem, which reads plain and gzip-compressed files alike
// and can expand a compressed file on disk before it is read ("unpack on open").
//
// Callers: the AcX reader and the message tables (acx_msg_table.h, acx_msg_file.h), which
// switch unpacking on so that an installation's compressed files are expanded once.
//
// Expanding replaces the file only when the expanded copy is complete: the content goes to a
// new, uniquely named file in the same folder, which is then renamed over the original. A
// failure leaves the original untouched, and two processes expanding the same file at once
// each write their own temporary file (the last rename wins; both results are equal).
//
// Thread rules: a file system and its handles are used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// An open file of a file system; made and deleted only by its file system.
class CAcxFileHandleBase {
 public:
  virtual ~CAcxFileHandleBase() = default;
};

class CAcxFileSystemBase {
 public:
  virtual ~CAcxFileSystemBase() = default;

  // A new handle, or null. Mode as for fopen ("rb", "wb").
  virtual CAcxFileHandleBase* open(const char* path, const char* mode) = 0;
  // Closes and deletes the handle; 0 on success.
  virtual int close(CAcxFileHandleBase* file) = 0;
  // Element counts read / written.
  virtual std::size_t read(void* buffer, std::size_t elementSize, std::size_t count, CAcxFileHandleBase* file) = 0;
  virtual std::size_t write(const void* buffer, std::size_t elementSize, std::size_t count,
                            CAcxFileHandleBase* file) = 0;
  // Origin as for fseek (SEEK_SET, SEEK_CUR); 0 or -1.
  virtual int seek(CAcxFileHandleBase* file, std::int64_t offset, int origin) = 0;
  virtual std::int64_t tell(CAcxFileHandleBase* file) = 0;
  // The (uncompressed) size recorded at open; -1 when not determined or no handle.
  virtual std::int32_t getSize(CAcxFileHandleBase* file) = 0;
  virtual bool isCompressed(CAcxFileHandleBase* file) = 0;

  virtual void enableUnpack() = 0;
  virtual void disableUnpack() = 0;
  // Expands a gzip-compressed file on disk; true when the file at `path` is now plain.
  virtual bool unpackInPlace(const char* path) = 0;
};

class CAcxZFileSystem : public CAcxFileSystemBase {
 public:
  // Expansion stops with a failure beyond this many bytes: an AcX file holds one root tag of
  // at most 0x7FFFFF payload bytes, so a larger expansion is no file of ours.
  static constexpr std::uint64_t kMaxUnpackedSize = 64u * 1024 * 1024;

  CAcxZFileSystem() = default;
  ~CAcxZFileSystem() override = default;
  CAcxZFileSystem(const CAcxZFileSystem&) = delete;
  CAcxZFileSystem& operator=(const CAcxZFileSystem&) = delete;

  // For "r" modes the file is probed first: gzip magic 1F 8B makes it compressed, with the
  // size taken from the last four bytes (as gzip records it); otherwise the size is the file
  // length. With unpacking enabled a compressed file is expanded first.
  CAcxFileHandleBase* open(const char* path, const char* mode) override;
  int close(CAcxFileHandleBase* file) override;
  std::size_t read(void* buffer, std::size_t elementSize, std::size_t count, CAcxFileHandleBase* file) override;
  std::size_t write(const void* buffer, std::size_t elementSize, std::size_t count,
                    CAcxFileHandleBase* file) override;
  int seek(CAcxFileHandleBase* file, std::int64_t offset, int origin) override;
  std::int64_t tell(CAcxFileHandleBase* file) override;
  std::int32_t getSize(CAcxFileHandleBase* file) override;
  bool isCompressed(CAcxFileHandleBase* file) override;

  void enableUnpack() override { m_unpackOnOpen = true; }
  void disableUnpack() override { m_unpackOnOpen = false; }
  // Paths of 256 characters or more fail. A plain file is copied unchanged.
  bool unpackInPlace(const char* path) override;

  bool unpackOnOpen() const { return m_unpackOnOpen; }

 private:
  bool m_unpackOnOpen = false;
};

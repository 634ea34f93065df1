// Private to the storage sources: reference counting of our COM objects, name and path
// conversions, and the errno mapping shared by the compound-file code.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cassert>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage.h"

namespace platform::storage {

// IUnknown reference count for a final class; the object starts with one reference.
class RefCount {
 public:
  ULONG addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Returns the count left; the caller deletes the object at 0.
  ULONG release() {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    assert(left != ULONG(-1) && "over-release");
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// IUnknown of the storage objects: each answers one interface (and the interfaces it
// extends, listed as Also), starts with the creator's reference and deletes itself at 0.
template <class Interface, class... Also>
class UnknownImpl : public Interface {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == uuidof<Interface>() || ((riid == uuidof<Also>()) || ...)) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.addRef(); }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = refs_.release();
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Virtual so that Release deletes the whole object; it follows the interface's methods
  // in the vtable, which keeps their slots.
  virtual ~UnknownImpl() = default;

 private:
  RefCount refs_;
};

// UTF-16 to UTF-8; false for an unpaired surrogate.
bool toUtf8(const std::u16string& in, std::string* out);
// UTF-8 to UTF-16; false for malformed input.
bool toUtf16(const std::string& in, std::u16string* out);

// Upper-cases for the compound-file name order (ASCII and Latin-1 letters).
char16_t foldChar(char16_t c);
bool namesEqual(const std::u16string& a, const std::u16string& b);
// The name with every character folded: names are equal without regard to case exactly where
// their folded forms are equal.
std::u16string foldName(const std::u16string& name);

// A copy of `s` in task memory, or null when out of memory.
LPOLESTR taskString(const std::u16string& s);

// errno of a failed file operation as a storage result.
HRESULT errnoToStg(int err, bool writing);

// The 8-byte signature that opens every compound file.
inline constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

}  // namespace platform::storage

namespace platform::storage {

// The bytes of a loaded stream where the loaded file holds them, read on demand until the
// stream is first changed. Shared by the snapshots of a tree; reads take no lock of their own.
class StoredBytes {
 public:
  virtual ~StoredBytes() = default;
  virtual ULONGLONG size() const = 0;
  // Copies n bytes from `at` (at + n <= size); false when the file fails.
  virtual bool read(ULONGLONG at, void* out, size_t n) = 0;
};

// One element of a compound file held in memory: a storage with children or a stream with
// bytes. Stream bytes are shared copy-on-write between the trees of transacted snapshots, so a
// snapshot costs no byte copies; a loaded stream's bytes stay in the file until it changes.
struct Node {
  std::u16string name;
  DWORD type = STGTY_STORAGE;
  CLSID clsid{};
  DWORD stateBits = 0;
  FILETIME ctime{}, mtime{}, atime{};
  std::shared_ptr<std::vector<unsigned char>> data;  // streams written here
  std::shared_ptr<StoredBytes> stored;                // else loaded streams; both null: empty

  ULONGLONG size() const { return data ? data->size() : stored ? stored->size() : 0; }
  // Copies n bytes from `at` (at + n <= size). STG_E_DOCFILECORRUPT when the loaded file
  // cannot give them (a damaged sector chain, or the file failing underneath).
  HRESULT read(ULONGLONG at, void* out, size_t n) const;
  // The bytes for writing, loaded and unshared first: STG_E_INSUFFICIENTMEMORY or
  // STG_E_DOCFILECORRUPT when that fails.
  HRESULT writableData(std::vector<unsigned char>** out);
  // The child of that name (compared without regard to case), or null.
  Node* find(const std::u16string& childName) const;
  // Takes the child in; null (and the child dropped) when a child of its name is there.
  Node* add(std::unique_ptr<Node> child);
  // Takes the child out, or null when it is not ours.
  std::unique_ptr<Node> remove(const Node* child);
  // Gives a child a new name; false when another child has it.
  bool rename(Node* child, std::u16string newName);
  // A deep copy sharing stream bytes.
  std::unique_ptr<Node> clone() const;
  // Takes over another node's content (not its name), sharing stream bytes.
  void assignContent(const Node& from);
  // Children in the format's name order.
  std::vector<const Node*> sortedChildren() const;

 private:
  // Folded names, shorter first, then by character: the format's name order, and equal
  // exactly where names are equal without regard to case.
  struct FoldedOrder {
    bool operator()(const std::u16string& a, const std::u16string& b) const {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
  };
  // Storages' children by folded name, so that a storage of thousands finds, adds and
  // enumerates each in logarithmic time and saves them in order without sorting.
  std::map<std::u16string, std::unique_ptr<Node>, FoldedOrder> children_;
};

// The bytes of an encoded file.
struct EncodedFile {
  std::vector<unsigned char> bytes;
};

// Decodes the directory of a compound file; stream bytes stay in the source and are read
// when used. STG_E_FILEALREADYEXISTS when the bytes are no compound file, STG_E_INVALIDHEADER
// for a bad header, STG_E_DOCFILECORRUPT for damage further on. Stream sizes together never
// exceed the source's size.
HRESULT decodeCompoundFile(std::vector<unsigned char> bytes, std::unique_ptr<Node>* root);
// What the loaded streams of a file read from. A save that writes into the file itself first
// puts its journal (the old content from offset 0) under the descriptor they read through.
class LoadedBytes {
 public:
  virtual ~LoadedBytes() = default;
  // The descriptor reads go through, -1 when the content is in memory.
  virtual int descriptor() const = 0;
};
// The same on an open file, whose descriptor it takes over (closed when the last stream that
// reads from it is gone); `loaded`, when given, gets what the loaded streams read from.
HRESULT decodeCompoundFile(int fd, std::unique_ptr<Node>* root, std::weak_ptr<LoadedBytes>* loaded = nullptr);
// pwrite(2) or a stand-in.
using FdWriteFn = ssize_t (*)(int fd, const char* bytes, size_t n, off_t at);
// Encodes a tree as a version-3 compound file, in memory or into a file from offset 0 (the
// errno of a failed write becomes the result).
HRESULT encodeCompoundFile(const Node& root, EncodedFile* out);
HRESULT encodeCompoundFile(const Node& root, int fd, FdWriteFn write);

FILETIME fileTimeNow();

}  // namespace platform::storage

namespace platform::storage {

// A compound file on disk held open for the sharing locks of one root storage.
// Sharing follows Windows: an open with access A and sharing S succeeds only when every other
// open's access lies in S and A lies in every other open's sharing. Each open takes shared
// advisory locks (open-file-description locks, so two opens in one process conflict too) on
// marker bytes far beyond any data: one per access it has and one per access it denies.
class LockedFile {
 public:
  LockedFile() = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile();

  // Opens an existing file (create false) or creates one (create true; with failIfThere an
  // existing file is STG_E_FILEALREADYEXISTS). `mode` gives access and sharing. An empty path
  // with create makes a uniquely named file in the temporary folder.
  HRESULT open(const std::string& path, DWORD mode, bool create, bool failIfThere);
  // A second descriptor of the open file, for reading its content later (-1 on failure).
  int duplicate() const;
  // Writes the encoded tree into the file this object has just created; nothing is flushed.
  HRESULT writeCreated(const Node& root);
  bool created() const { return created_; }
  // Replaces the file's content atomically by the one put-in-place (place_internal.h): the tree
  // is encoded into a new file beside it (owner-only while written), which is opened again to
  // hold our locks and to be this object's file afterwards; the new file takes the mode judged
  // at the open (modeToKeep), the group and the access ACL of the file opened, and is synced
  // and closed (each checked) before it is renamed over the file. Where a new file cannot keep
  // who may use the file, the content goes into the file itself. The folder is flushed unless
  // !sync; a failed flush is HRESULT_FROM_WIN32(ERROR_DISK_OPERATION_FAILED), the new content in
  // place. On any other failure the file is unchanged.
  HRESULT replace(const Node& root, bool sync);
  // Removes the file (delete-on-release); the locks stay until destruction.
  void unlinkFile();
  const std::string& path() const { return path_; }
  // Removes a file this object created when the open fails halfway.
  void abandonCreated();
  // What the streams loaded from the file read from.
  std::weak_ptr<LoadedBytes>* loaded() { return &loaded_; }

 private:
  HRESULT takeLocks(int fd, bool checkOthers);
  // The bits every replacement takes, from the file as opened: a file opened keeps its own,
  // whoever owns it; a file a create takes over at the name passes them on only when it is a
  // plain file of the caller's own with one name (else a new file's default mode).
  mode_t modeToKeep(const struct stat& opened, bool create) const;
  static constexpr gid_t kNoGroup = static_cast<gid_t>(-1);
  int fd_ = -1;
  mode_t placeMode_ = 0600;
  gid_t placeGroup_ = kNoGroup;  // the group of the file opened, kept on replacing it
  bool savesOpened_ = false;     // the file is one the caller opened, whose users are kept
  std::weak_ptr<LoadedBytes> loaded_;
  DWORD mode_ = 0;
  bool created_ = false;
  std::string path_;  // absolute, symbolic links resolved
};

}  // namespace platform::storage

namespace platform::storage {
// S_OK when the file starts with the compound-file signature, S_FALSE otherwise.
HRESULT isCompoundFile(const std::string& path);
}  // namespace platform::storage

#include "test_support/fuse_passthrough.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#ifdef QVX_HAVE_FUSE3

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#endif

namespace test_support {

#ifdef QVX_HAVE_FUSE3

namespace {
// Releases come after the close, from the kernel's queue; the unmount waits for them this long.
constexpr auto kReleaseBound = std::chrono::seconds(2);
// The serving thread ends once the connection is gone; beyond this it never will.
constexpr auto kServerEndBound = std::chrono::seconds(10);
}  // namespace

struct FusePassthrough::Server {
  std::string backing;
  fuse* session = nullptr;
  std::thread thread;

  std::mutex lock;
  std::condition_variable changed;
  std::optional<FuseFault> armed;
  bool each = false;  // every call of the kind fails, not only the next one
  int err = EIO;
  int done = 0;
  int open = 0;                       // files and folders opened and not yet released
  std::set<uint64_t> writtenThrough;  // the open files written
  bool ended = false;

  // A file removed while open has no path (nullpath_ok): a call on it by path finds nothing.
  std::string at(const char* path) const { return path != nullptr ? backing + path : std::string(); }

  // True when the call of this kind is the armed fault's, which is then done.
  bool take(FuseFault kind, int& code) {
    const std::lock_guard<std::mutex> hold(lock);
    if (armed != kind) return false;
    if (!each) armed.reset();
    ++done;
    code = err;
    return true;
  }
  void opened() {
    const std::lock_guard<std::mutex> hold(lock);
    ++open;
  }
  void released(uint64_t fh) {
    const std::lock_guard<std::mutex> hold(lock);
    --open;
    writtenThrough.erase(fh);
    changed.notify_all();
  }
  void written(uint64_t fh) {
    const std::lock_guard<std::mutex> hold(lock);
    writtenThrough.insert(fh);
  }
  bool wasWritten(uint64_t fh) {
    const std::lock_guard<std::mutex> hold(lock);
    return writtenThrough.count(fh) != 0;
  }
};

namespace {
// The calls of the pass-through, each as the backing folder answers it unless it is the fault's.
namespace fuse_ops {

using Server = FusePassthrough::Server;

Server& server() { return *static_cast<Server*>(fuse_get_context()->private_data); }
int result(int rc) { return rc < 0 ? -errno : 0; }
int fd(const fuse_file_info* fi) { return static_cast<int>(fi->fh); }
DIR* dir(const fuse_file_info* fi) { return reinterpret_cast<DIR*>(static_cast<uintptr_t>(fi->fh)); }

void* init(fuse_conn_info*, fuse_config* cfg) {
  cfg->use_ino = 1;        // the saves compare files by inode
  cfg->hard_remove = 1;    // no hidden names for files removed while open
  cfg->nullpath_ok = 1;    // calls on such files go by their descriptor
  cfg->entry_timeout = 0;  // nothing cached: each look is the backing folder's as it is now
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  return fuse_get_context()->private_data;
}

int getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  return result(fi != nullptr ? ::fstat(fd(fi), st) : ::lstat(server().at(path).c_str(), st));
}
int readlink(const char* path, char* buf, size_t size) {
  const ssize_t n = ::readlink(server().at(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}
int mknod(const char* path, mode_t mode, dev_t rdev) {
  const std::string at = server().at(path);
  return result(S_ISFIFO(mode) ? ::mkfifo(at.c_str(), mode) : ::mknod(at.c_str(), mode, rdev));
}
int mkdir(const char* path, mode_t mode) { return result(::mkdir(server().at(path).c_str(), mode)); }
int unlink(const char* path) { return result(::unlink(server().at(path).c_str())); }
int rmdir(const char* path) { return result(::rmdir(server().at(path).c_str())); }
int symlink(const char* to, const char* path) { return result(::symlink(to, server().at(path).c_str())); }
int link(const char* from, const char* path) {
  return result(::link(server().at(from).c_str(), server().at(path).c_str()));
}
int rename(const char* from, const char* to, unsigned flags) {
  Server& s = server();
  int code = 0;
  if (s.take(FuseFault::kRenameFails, code)) return -code;
  const int rc = ::renameat2(AT_FDCWD, s.at(from).c_str(), AT_FDCWD, s.at(to).c_str(), flags);
  if (rc < 0) return -errno;
  return s.take(FuseFault::kRenameDoneReportedFailed, code) ? -code : 0;
}
int chmod(const char* path, mode_t mode, fuse_file_info* fi) {
  return result(fi != nullptr ? ::fchmod(fd(fi), mode) : ::chmod(server().at(path).c_str(), mode));
}
int chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  return result(fi != nullptr ? ::fchown(fd(fi), uid, gid) : ::lchown(server().at(path).c_str(), uid, gid));
}
int truncate(const char* path, off_t size, fuse_file_info* fi) {
  return result(fi != nullptr ? ::ftruncate(fd(fi), size) : ::truncate(server().at(path).c_str(), size));
}
int utimens(const char* path, const struct timespec times[2], fuse_file_info* fi) {
  if (fi != nullptr) return result(::futimens(fd(fi), times));
  return result(::utimensat(AT_FDCWD, server().at(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}
int opened(int file, fuse_file_info* fi) {
  if (file < 0) return -errno;
  fi->fh = static_cast<uint64_t>(file);
  server().opened();
  return 0;
}
int open(const char* path, fuse_file_info* fi) { return opened(::open(server().at(path).c_str(), fi->flags), fi); }
int create(const char* path, mode_t mode, fuse_file_info* fi) {
  return opened(::open(server().at(path).c_str(), fi->flags, mode), fi);
}
int read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t n = ::pread(fd(fi), buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}
int write(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  int code = 0;
  if (server().take(FuseFault::kWriteFails, code)) return -code;
  const ssize_t n = ::pwrite(fd(fi), buf, size, offset);
  if (n < 0) return -errno;
  server().written(fi->fh);
  return static_cast<int>(n);
}
int statfs(const char*, struct statvfs* st) { return result(::statvfs(server().backing.c_str(), st)); }
int flush(const char*, fuse_file_info* fi) {
  Server& s = server();
  int code = 0;
  // A close writes back only what was written through the file: a close of a file only read,
  // or of another descriptor of a file not written, never fails.
  if (s.wasWritten(fi->fh) && s.take(FuseFault::kCloseFailsLosingData, code)) {
    return ::ftruncate(fd(fi), 0) < 0 ? -errno : -code;
  }
  if (s.wasWritten(fi->fh) && s.take(FuseFault::kCloseFailsKeepingData, code)) return -code;
  // What a close of the backing file would report, the file staying open until its release.
  const int copy = ::dup(fd(fi));
  return copy < 0 ? -errno : result(::close(copy));
}
int release(const char*, fuse_file_info* fi) {
  ::close(fd(fi));
  server().released(fi->fh);
  return 0;
}
int fsync(const char*, int datasync, fuse_file_info* fi) {
  int code = 0;
  if (server().take(FuseFault::kSyncUnsupported, code)) return -ENOSYS;
  if (server().take(FuseFault::kSyncFails, code)) return -code;
  return result(datasync != 0 ? ::fdatasync(fd(fi)) : ::fsync(fd(fi)));
}
int opendir(const char* path, fuse_file_info* fi) {
  DIR* d = ::opendir(server().at(path).c_str());
  if (d == nullptr) return -errno;
  fi->fh = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(d));
  server().opened();
  return 0;
}
int readdir(const char*, void* buf, fuse_fill_dir_t fill, off_t offset, fuse_file_info* fi, fuse_readdir_flags) {
  DIR* d = dir(fi);
  if (offset == 0) ::rewinddir(d);
  // Offset 0 for every entry: the library takes the whole folder in one call.
  while (const dirent* e = ::readdir(d)) {
    struct stat st {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  return 0;
}
int releasedir(const char*, fuse_file_info* fi) {
  ::closedir(dir(fi));
  server().released(fi->fh);
  return 0;
}
int fsyncdir(const char*, int datasync, fuse_file_info* fi) {
  int code = 0;
  if (server().take(FuseFault::kFolderSyncFails, code)) return -code;
  const int folder = ::dirfd(dir(fi));
  return result(datasync != 0 ? ::fdatasync(folder) : ::fsync(folder));
}

fuse_operations operations() {
  fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.readlink = readlink;
  ops.mknod = mknod;
  ops.mkdir = mkdir;
  ops.unlink = unlink;
  ops.rmdir = rmdir;
  ops.symlink = symlink;
  ops.rename = rename;
  ops.link = link;
  ops.chmod = chmod;
  ops.chown = chown;
  ops.truncate = truncate;
  ops.utimens = utimens;
  ops.open = open;
  ops.create = create;
  ops.read = read;
  ops.write = write;
  ops.statfs = statfs;
  ops.flush = flush;
  ops.release = release;
  ops.fsync = fsync;
  ops.opendir = opendir;
  ops.readdir = readdir;
  ops.releasedir = releasedir;
  ops.fsyncdir = fsyncdir;
  return ops;
}

// A new session of the pass-through, not yet mounted; null when libfuse refuses the options.
fuse* newSession(Server* s) {
  const fuse_operations ops = operations();
  char name[] = "qvx_test_fuse";
  char dashO[] = "-o";
  char options[] = "default_permissions,fsname=qvx_test_fuse";
  char* argv[] = {name, dashO, options, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, argv);
  fuse* session = fuse_new(&args, &ops, sizeof ops, s);
  fuse_opt_free_args(&args);  // the library's copy of them
  return session;
}

}  // namespace fuse_ops
}  // namespace

FusePassthrough::FusePassthrough() {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    m_why = errno == ENOENT ? std::string("no /dev/fuse")
                            : std::string("no access to /dev/fuse (") + std::strerror(errno) + ")";
    return;
  }
  if (::geteuid() != 0) {
    m_why = "mounting without fusermount needs root (CAP_SYS_ADMIN)";
    return;
  }
  std::string root = (std::filesystem::temp_directory_path() / "qvx_fuse.XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) {
    m_why = "no private folder for the mount";
    return;
  }
  m_root = root;
  auto s = std::make_unique<Server>();
  s->backing = m_root + "/backing";
  m_folder = m_root + "/mounted";
  if (::mkdir(s->backing.c_str(), 0700) != 0 || ::mkdir(m_folder.c_str(), 0700) != 0) {
    m_why = "no folders for the mount";
    return;
  }
  s->session = fuse_ops::newSession(s.get());
  if (s->session == nullptr) {
    m_why = "libfuse3 refused the pass-through's options";
    return;
  }
  if (fuse_mount(s->session, m_folder.c_str()) != 0) {
    fuse_destroy(s->session);
    m_why = "the FUSE mount was refused (it needs CAP_SYS_ADMIN)";
    return;
  }
  Server* raw = s.get();
  s->thread = std::thread([raw] {
    fuse_loop(raw->session);
    const std::lock_guard<std::mutex> hold(raw->lock);
    raw->ended = true;
    raw->changed.notify_all();
  });
  m_server = std::move(s);
}

FusePassthrough::~FusePassthrough() {
  if (m_server) {
    Server& s = *m_server;
    std::unique_lock<std::mutex> hold(s.lock);
    s.changed.wait_for(hold, kReleaseBound, [&] { return s.open == 0; });
    hold.unlock();
    // A plain unmount ends the connection; one still in use is cut off.
    if (::umount2(m_folder.c_str(), 0) != 0) ::umount2(m_folder.c_str(), MNT_FORCE | MNT_DETACH);
    hold.lock();
    if (!s.changed.wait_for(hold, kServerEndBound, [&] { return s.ended; })) {
      std::fprintf(stderr, "FUSE pass-through at %s has not ended within %lld s\n", m_folder.c_str(),
                   static_cast<long long>(kServerEndBound.count()));
      std::abort();
    }
    hold.unlock();
    s.thread.join();
    fuse_unmount(s.session);
    fuse_destroy(s.session);
  }
  if (m_root.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(m_root, ec);
}

bool FusePassthrough::active() const { return m_server != nullptr; }

void FusePassthrough::arm(FuseFault fault, int err, bool each) {
  const std::lock_guard<std::mutex> hold(m_server->lock);
  m_server->armed = fault;
  m_server->err = err;
  m_server->each = each;
}

void FusePassthrough::disarm() {
  const std::lock_guard<std::mutex> hold(m_server->lock);
  m_server->armed.reset();
}

int FusePassthrough::faultsDone() const {
  const std::lock_guard<std::mutex> hold(m_server->lock);
  return m_server->done;
}

#else  // no libfuse3

struct FusePassthrough::Server {};

FusePassthrough::FusePassthrough() {
  m_why = ::access("/dev/fuse", R_OK | W_OK) == 0 ? "built without libfuse3 (/dev/fuse present)"
                                                  : "built without libfuse3, and no /dev/fuse";
}
FusePassthrough::~FusePassthrough() = default;
bool FusePassthrough::active() const { return false; }
void FusePassthrough::arm(FuseFault, int, bool) {}
void FusePassthrough::disarm() {}
int FusePassthrough::faultsDone() const { return 0; }

#endif

}  // namespace test_support

// A failing file system for the tests of saves: a FUSE pass-through of a private folder of its
// own, mounted on another private folder and served by a thread of the test process. Every
// call is passed through to the folder as it is, except the one a test asks to fail: a sync
// that fails or that the file system does not have (the kernel then reports the sync done), a
// close that fails with the data kept or lost, a write, a rename not done or done and reported
// failed, the sync of a folder.
//
// Needs /dev/fuse, the right to mount (CAP_SYS_ADMIN: the mount is made without fusermount)
// and libfuse3 at build time; without one of them the pass-through is not active and why()
// says which. Built, used and destroyed on the test's thread; the destructor unmounts (forcibly
// after a short bound) and joins the serving thread, and ends the process rather than hang.
#pragma once

#include <memory>
#include <string>

namespace test_support {

enum class FuseFault {
  kSyncFails,        // fsync of a file reports the error
  kSyncUnsupported,  // fsync answers ENOSYS: from then on the kernel reports every sync done
  // The flush at the close of a file written through reports the error (a close reports the
  // flush's error; that of the release after it reaches no one).
  kCloseFailsKeepingData,
  kCloseFailsLosingData,      // the same, the file emptied first, as a share that writes back at close
  kWriteFails,                // a write reports the error, nothing written
  kRenameFails,               // a rename reports the error, nothing renamed
  kRenameDoneReportedFailed,  // a rename is done and reported failed, as a retried one on a network share
  kFolderSyncFails,           // fsync of a folder reports the error
};

class FusePassthrough {
 public:
  FusePassthrough();
  ~FusePassthrough();
  FusePassthrough(const FusePassthrough&) = delete;
  FusePassthrough& operator=(const FusePassthrough&) = delete;

  // False when it could not be mounted; why() tells.
  [[nodiscard]] bool active() const;
  const std::string& why() const { return m_why; }
  // The mounted folder the test works in.
  const std::string& folder() const { return m_folder; }

  // The next call of the fault's kind fails with `err` (an errno; kSyncUnsupported ignores it).
  // A later arming replaces a fault not yet done.
  void failNext(FuseFault fault, int err) { arm(fault, err, false); }
  // Every call of the kind fails until disarm(), as on a share that stays down.
  void failEach(FuseFault fault, int err) { arm(fault, err, true); }
  // Ends a fault armed and not yet done.
  void disarm();
  // How many calls were failed since the mount: a row whose fault was never met tests nothing.
  [[nodiscard]] int faultsDone() const;

  struct Server;

 private:
  void arm(FuseFault fault, int err, bool each);

  std::string m_why;
  std::string m_root;    // the private folder holding the two below
  std::string m_folder;  // the mount point
  std::unique_ptr<Server> m_server;
};

}  // namespace test_support

// Last-error word and the system texts of the codes this platform defines.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hresult.h"

namespace {

// Keeps one last-error word per thread and turns error codes into English text. A failing call
// stores its code with SetLastError, and the same thread reads it back with GetLastError.
// FormatMessageA looks the code up through PlatformSystemText in a constant table, adds a line
// break and hands the text over in the caller's buffer or in a malloc block, which LocalFree
// releases. The word is the only mutable state here; it starts as ERROR_SUCCESS in each thread, so
// threads need no lock and never see each other's errors.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// One row of the lookup table. Win32 codes and HRESULTs share the `code` column, so HRESULTs are
// cast to DWORD and both kinds compare as plain unsigned values.
struct SystemText {
  DWORD code;
  // A string literal without a trailing line break, which FormatMessageA adds. Some texts hold a
  // literal %1, so this must never be used as a printf format.
  const char* text;
};

// Texts for Win32 codes and HRESULTs; a Win32 code's HRESULT form finds the same text.
constexpr SystemText kTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory is available to process this command."},
    {ERROR_OUTOFMEMORY, "Not enough memory is available to complete this operation."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION, "The file is being used by another process."},
    {ERROR_LOCK_VIOLATION, "Another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The file name, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists."},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file."},
    {ERROR_BADDB, "The configuration registry database is corrupt."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {static_cast<DWORD>(E_UNEXPECTED), "Catastrophic failure"},
    {static_cast<DWORD>(E_NOTIMPL), "Not implemented"},
    {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported"},
    {static_cast<DWORD>(E_POINTER), "Invalid pointer"},
    {static_cast<DWORD>(E_ABORT), "Operation aborted"},
    {static_cast<DWORD>(E_FAIL), "Unspecified error"},
    {static_cast<DWORD>(CO_E_NOTINITIALIZED), "CoInitialize has not been called."},
    {static_cast<DWORD>(CO_E_ALREADYINITIALIZED), "CoInitialize has already been called."},
    {static_cast<DWORD>(CO_E_CLASSSTRING), "Invalid class string"},
    {static_cast<DWORD>(CO_E_DLLNOTFOUND), "The library of the class could not be found."},
    {static_cast<DWORD>(CO_E_ERRORINDLL), "The library of the class is damaged."},
    {static_cast<DWORD>(CO_E_OBJNOTCONNECTED), "Object is not connected to server"},
    {static_cast<DWORD>(CO_E_SERVER_STOPPING), "The object server is stopping."},
    {static_cast<DWORD>(CLASS_E_NOAGGREGATION), "Class does not support aggregation (or class object is remote)"},
    {static_cast<DWORD>(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class"},
    {static_cast<DWORD>(REGDB_E_CLASSNOTREG), "Class not registered"},
    {static_cast<DWORD>(REGDB_E_IIDNOTREG), "Interface not registered"},
    {static_cast<DWORD>(SELFREG_E_CLASS), "The class could not be registered."},
    {static_cast<DWORD>(RPC_E_CHANGED_MODE), "Cannot change thread mode after it is set."},
    {static_cast<DWORD>(RPC_E_WRONG_THREAD), "The application called an interface that was marshalled for a different thread."},
    {static_cast<DWORD>(RPC_E_DISCONNECTED), "The object invoked has disconnected from its clients."},
    {static_cast<DWORD>(RPC_E_CALL_REJECTED), "Call was rejected by callee."},
    {static_cast<DWORD>(RPC_E_SERVERCALL_RETRYLATER), "The message filter indicated that the application is busy."},
    {static_cast<DWORD>(DISP_E_UNKNOWNINTERFACE), "Unknown interface."},
    {static_cast<DWORD>(DISP_E_MEMBERNOTFOUND), "Member not found."},
    {static_cast<DWORD>(DISP_E_PARAMNOTFOUND), "Parameter not found."},
    {static_cast<DWORD>(DISP_E_TYPEMISMATCH), "Type mismatch."},
    {static_cast<DWORD>(DISP_E_UNKNOWNNAME), "Unknown name."},
    {static_cast<DWORD>(DISP_E_BADVARTYPE), "Bad variable type."},
    {static_cast<DWORD>(DISP_E_EXCEPTION), "Exception occurred."},
    {static_cast<DWORD>(DISP_E_OVERFLOW), "Out of present range."},
    {static_cast<DWORD>(DISP_E_BADINDEX), "Invalid index."},
    {static_cast<DWORD>(DISP_E_ARRAYISLOCKED), "Memory is locked."},
    {static_cast<DWORD>(DISP_E_BADPARAMCOUNT), "Invalid number of parameters."},
    {static_cast<DWORD>(DISP_E_DIVBYZERO), "Division by zero."},
    {static_cast<DWORD>(TYPE_E_TYPEMISMATCH), "Type mismatch."},
    {static_cast<DWORD>(STG_E_INVALIDFUNCTION), "Unable to perform requested operation."},
    {static_cast<DWORD>(STG_E_FILENOTFOUND), "%1 could not be found."},
    {static_cast<DWORD>(STG_E_PATHNOTFOUND), "The path %1 could not be found."},
    {static_cast<DWORD>(STG_E_TOOMANYOPENFILES), "There are insufficient resources to open another file."},
    {static_cast<DWORD>(STG_E_ACCESSDENIED), "Access Denied."},
    {static_cast<DWORD>(STG_E_INVALIDHANDLE), "Attempted an operation on an invalid object."},
    {static_cast<DWORD>(STG_E_INSUFFICIENTMEMORY), "There is insufficient memory available to complete operation."},
    {static_cast<DWORD>(STG_E_INVALIDPOINTER), "Invalid pointer error."},
    {static_cast<DWORD>(STG_E_NOMOREFILES), "There are no more entries to return."},
    {static_cast<DWORD>(STG_E_DISKISWRITEPROTECTED), "Disk is write-protected."},
    {static_cast<DWORD>(STG_E_SEEKERROR), "An error occurred during a seek operation."},
    {static_cast<DWORD>(STG_E_WRITEFAULT), "A disk error occurred during a write operation."},
    {static_cast<DWORD>(STG_E_READFAULT), "A disk error occurred during a read operation."},
    {static_cast<DWORD>(STG_E_SHAREVIOLATION), "A share violation has occurred."},
    {static_cast<DWORD>(STG_E_LOCKVIOLATION), "A lock violation has occurred."},
    {static_cast<DWORD>(STG_E_FILEALREADYEXISTS), "%1 already exists."},
    {static_cast<DWORD>(STG_E_INVALIDPARAMETER), "Invalid parameter error."},
    {static_cast<DWORD>(STG_E_MEDIUMFULL), "There is insufficient disk space to complete operation."},
    {static_cast<DWORD>(STG_E_ABNORMALAPIEXIT), "Illegal write of non-simple property to simple property set."},
    {static_cast<DWORD>(STG_E_INVALIDHEADER), "The file %1 is not a valid compound file."},
    {static_cast<DWORD>(STG_E_INVALIDNAME), "The name %1 is not valid."},
    {static_cast<DWORD>(STG_E_UNKNOWN), "An unexpected error occurred."},
    {static_cast<DWORD>(STG_E_UNIMPLEMENTEDFUNCTION), "That function is not implemented."},
    {static_cast<DWORD>(STG_E_INVALIDFLAG), "Invalid flag error."},
    {static_cast<DWORD>(STG_E_INUSE), "Attempted to use an object that is busy."},
    {static_cast<DWORD>(STG_E_NOTCURRENT), "The storage has been changed since the last commit."},
    {static_cast<DWORD>(STG_E_REVERTED), "Attempted to use an object that has ceased to exist."},
    {static_cast<DWORD>(STG_E_CANTSAVE), "Can't save."},
    {static_cast<DWORD>(STG_E_OLDFORMAT), "The compound file %1 was produced with an incompatible version of storage."},
    {static_cast<DWORD>(STG_E_OLDDLL), "The compound file %1 was produced with a newer version of storage."},
    {static_cast<DWORD>(STG_E_SHAREREQUIRED), "Share.exe or equivalent is required for operation."},
    {static_cast<DWORD>(STG_E_NOTFILEBASEDSTORAGE), "Illegal operation called on non-file based storage."},
    {static_cast<DWORD>(STG_E_EXTANTMARSHALLINGS), "Illegal operation called on object with extant marshallings."},
    {static_cast<DWORD>(STG_E_DOCFILECORRUPT), "The docfile has been corrupted."},
    {static_cast<DWORD>(STG_E_INCOMPLETE), "Not all the requested data could be retrieved."},
    {static_cast<DWORD>(STG_E_TERMINATED), "The operation was terminated."},
};

}  // namespace

// Reading does not clear the word. FormatMessageA leaves it untouched on success, so a nonzero
// value may stem from an earlier failure; judge a call by its result first and read the code after
// that.
DWORD GetLastError() { return t_lastError; }

// Overwrites whatever the thread had stored. Save the code before making another call that may
// fail, or the first cause is lost.
void SetLastError(DWORD err) { t_lastError = err; }

// Returns a pointer to static text, which the caller must not free and may keep for the life of
// the program. A miss gives null and leaves the last-error word alone; setting a code for it is up
// to the caller.
const char* PlatformSystemText(DWORD code) {
  // The exact value is tried first, so an HRESULT listed in full gets its own text. The scan is
  // linear and the first row with the code wins, so a second row for the same code would never be
  // reached.
  for (const auto& t : kTexts)
    if (t.code == code) return t.text;
  // The HRESULT form of a Win32 code shares its text.
  if ((code & 0xFFFF0000u) == (0x80000000u | (FACILITY_WIN32 << 16))) {
    // Reached only when the upper half is 0x8007, that is, the failure bit plus the Win32
    // facility. The lower half is then the Win32 code: 0x80070005 gives 5, ERROR_ACCESS_DENIED,
    // and so "Access is denied."
    const DWORD win32 = code & 0xFFFFu;
    for (const auto& t : kTexts)
      if (t.code == win32) return t.text;
  }
  return nullptr;
}

// The unnamed parameters (source, language and insert arguments) are ignored: the text is always
// the table's English one, and a %1 in it comes out as written. Returns the character count
// without the terminator, or 0 with the last error set.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, void*) {
  // Only system texts can be produced, so a request without this flag is refused before any
  // lookup.
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* text = PlatformSystemText(messageId);
  if (text == nullptr) {
    // Replaces the thread's last error, so a caller that passed GetLastError() directly as the
    // message id can no longer read that code afterwards.
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // System texts end with a line break, as callers that strip it expect.
  const std::size_t len = std::strlen(text) + 2;
  char* out = nullptr;
  // With this flag `buffer` is not a character buffer but the address of a char* variable, cast to
  // LPSTR, which receives the new block.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // Here `size` is a minimum allocation, not a limit: a 20-byte message takes 20 bytes with size
    // 0 and 256 with size 256. The block must come from malloc because LocalFree passes it to
    // free.
    out = static_cast<char*>(std::malloc(std::max<std::size_t>(len + 1, size)));
    if (out == nullptr) {
      // The caller's pointer variable has not been written at this point, so it keeps its old
      // value on this failure.
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    *reinterpret_cast<char**>(buffer) = out;
  } else {
    // `size` must cover the line break and the terminator. "Access is denied." has 17 characters,
    // so len is 19 and 20 bytes are needed; a size of 19 is refused. Nothing is cut short or
    // partly written.
    if (buffer == nullptr || size < len + 1) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    out = buffer;
  }
  // The bound is exactly the full message with its terminator, which both branches above have
  // ensured fits.
  std::snprintf(out, len + 1, "%s\r\n", text);
  // At least 2 because of the line break, so a success can't be mistaken for the 0 of a failure.
  return static_cast<DWORD>(len);
}

// Takes blocks that FormatMessageA allocated, or other malloc memory; null is accepted, as free
// ignores it. The null result is the Windows sign of success.
void* LocalFree(void* mem) {
  std::free(mem);
  return nullptr;
}

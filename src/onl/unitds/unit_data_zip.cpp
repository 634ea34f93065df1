// Zipped unit data sets: an XML data set packed by the host's zip component into a temporary
// archive, which goes to the device under the data set's ".DAT" name, and back.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/fs/fs_beside.h"
#include "base/str/ansi_text.h"
#include "base/str/string_regex.h"
#include "co/trace/diagnostics.h"
#include "hostif/context.h"
#include "hostif/host_components.h"
#include "onl/YDBservice/rem_file_access.h"
#include "onl/tempname/temp_name.h"
#include "onl/unitds/unit_data_helper.h"
#include "onl/unitds/unit_ds_common.h"
#include "onl/unitds/zip_check.h"
#include "platform/crt.h"
#include "platform/com_ptr.h"
#include "platform/combstr.h"
#include "platform/files.h"
#include "platform/hresult.h"
#include "platform/paths.h"

namespace {

constexpr char kZipSource[] = "onl/unitds/unitdatahelper";
// What unzipFiles is told besides archive and folder.
constexpr char kNoUnzipOptions[] = "-";
// The private folder of one call: the temporary archive, and the folder it is unpacked into.
constexpr char kWorkFolderPrefix[] = "mctmp";
constexpr char kArchiveName[] = "archive.zip";
constexpr char kUnpackFolder[] = "unpacked";

// The host's zip component through the caller's context.
WORD zipComponent(TraceCtx& ctx, IUnknown* context, CComPtr<IMC_QvxZip>& zip) {
  CComQIPtr<IMC_Context> hostContext(context);
  if (!hostContext) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no context interface");
    return kUdsInternal;
  }
  CComPtr<IUnknown> component;
  DWORD ret = 0;
  hostContext->getInterfaceByCLSID(uuidof<BeQvxZip>(), &component, &ret);
  CComQIPtr<IMC_QvxZip> asked(component.p);
  if (!asked) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI IMC_QvxZip");
    return kUdsInternal;
  }
  zip = asked;
  return 0;
}

// A zip component call: 0, else its result word (kUdsInternal without one), traced.
template <class Fn>
WORD zipCall(TraceCtx& ctx, int line, const char* callText, const char* exceptionText, DWORD& ret, Fn&& fn) {
  HRESULT hr = S_OK;
  try {
    hr = fn();
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, line, "%s", exceptionText);
    hr = E_FAIL;
  }
  if (SUCCEEDED(hr) && ret == 0) return 0;
  traceAt(ctx, TRACE_ERROR, line, "error calling %s hr = 0x%X (%s), ret=0x%X", callText, static_cast<unsigned>(hr),
          HResultText(hr).c_str(), ret);
  return ret != 0 ? static_cast<WORD>(ret) : kUdsInternal;
}

// The temporary archive of one call, in a new folder that only its owner may enter: in a
// shared temporary folder another user could swap the archive between its check and its use.
// The archive is created at once, exclusively; the folder goes with all it holds when the call
// ends (remove() tells how that went).
class TempArchive {
 public:
  TempArchive() : m_folder(toAnsi(createTempFolder(CComBSTR(kWorkFolderPrefix)).m_str)) {
    if (m_folder.empty()) return;
    const String path((m_folder + "/" + kArchiveName).c_str());
    m_fd = _open(path.chars(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (m_fd >= 0) m_path = path;
  }
  ~TempArchive() { remove(); }
  TempArchive(const TempArchive&) = delete;
  TempArchive& operator=(const TempArchive&) = delete;
  const String& path() const { return m_path; }
  bool valid() const { return !m_path.empty(); }
  // Writes the bytes into the file created for them and closes it; false when that fails.
  [[nodiscard]] bool write(const std::vector<BYTE>& bytes) {
    if (m_fd < 0) return false;
    const bool written =
        bytes.empty() || _write(m_fd, bytes.data(), static_cast<unsigned int>(bytes.size())) == static_cast<int>(bytes.size());
    return close() && written;
  }
  // A new folder beside the archive, its owner's alone; empty when it cannot be made.
  std::string makeFolder(const char* name) const {
    if (m_folder.empty()) return std::string();
    const std::string folder = m_folder + "/" + name;
    SECURITY_ATTRIBUTES ownerOnly{sizeof(SECURITY_ATTRIBUTES), g_ownerOnlySecurity, FALSE};
    return CreateDirectoryA(folder.c_str(), &ownerOnly) ? folder : std::string();
  }
  // Deletes the archive's folder and all in it; false when it is there and cannot be deleted.
  bool remove() {
    (void)close();  // the file goes anyway
    if (m_folder.empty()) return true;
    const bool removed = deleteFolderTree(CComBSTR(m_folder.c_str()));
    m_folder.clear();
    m_path.clear();
    return removed;
  }

 private:
  bool close() {
    if (m_fd < 0) return true;
    const bool closed = _close(m_fd) == 0;
    m_fd = -1;
    return closed;
  }

  std::string m_folder;
  String m_path;
  int m_fd = -1;
};

bool readLocalFile(const String& path, std::vector<BYTE>& bytes) {
  std::ifstream in(path.chars(), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The device file, when it holds the data set `file` and nothing else within the caps, as the
// check rewrote it into the temporary archive: the zip component gets no byte the check did not
// read. `entry` is then the name of the XML file in it.
WORD fetchArchive(TraceCtx& ctx, IUnknown* host, const String& path, const String& file, TempArchive& archive,
                  std::string& entry) {
  RemFileAccess files(host);
  CComPtr<IStream> stream = unitds::memoryStream();
  std::vector<BYTE> bytes;
  if (!stream || !files.ReadFile(path, stream) || !unitds::streamBytes(stream, bytes)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error ReadFile");
    return kUdsReadError;
  }
  unitds::CheckedDataSet checked;
  if (!unitds::checkZippedDataSet(ctx, bytes, file, checked)) return kUdsReadError;
  entry = checked.entry;
  if (!archive.write(checked.archive)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error writing the temporary archive");
    return kUdsWriteError;
  }
  return 0;
}

// True when the folder holds nothing but the regular file `entry`, within the unpacked cap:
// what the zip component really wrote decides, not what the check read from the archive.
bool holdsOnly(TraceCtx& ctx, const std::string& folder, const std::string& entry) {
  std::error_code ec;
  size_t count = 0;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::directory_entry& found = *it;
    const bool expected = ++count == 1 && found.path().filename() == entry &&
                          found.symlink_status(ec).type() == std::filesystem::file_type::regular && !ec &&
                          found.file_size(ec) <= unitds::kMaxUnpackedDataSet && !ec;
    if (!expected) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "zipped data set refused: the archive unpacked to more or other than %s",
              entry.c_str());
      return false;
    }
  }
  if (!ec && count == 1) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "zipped data set refused: the archive did not unpack to %s", entry.c_str());
  return false;
}

// Copies the file into the place of `target` in one step: an existing file there is replaced
// only by the complete copy, written through the descriptor that created it beside the target
// (nothing put under the name in the caller's folder is ever opened); a copy not put in place
// goes with `copy`.
bool putInPlace(const std::string& file, const std::string& target) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  FsBesideFile copy(target);
  if (!copy.valid()) return false;
  std::ostream out(&copy.buffer());
  // Inserting an empty stream's buffer would mark `out` failed.
  if (in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
  return out.flush() && copy.putInPlace();
}

// The archive of the checked entry, unpacked by the zip component into a new folder of its
// own; only the XML file `entry` goes on into the caller's folder.
WORD unpackInto(TraceCtx& ctx, IMC_QvxZip* zip, const TempArchive& archive, const std::string& entry,
                const String& xmlFolder) {
  const std::string unpacked = archive.makeFolder(kUnpackFolder);
  if (unpacked.empty()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error making the folder to unpack into");
    return kUdsWriteError;
  }
  DWORD ret = 0;
  if (const WORD code = zipCall(
          ctx, __LINE__, "spIZip->unzipFiles(strTempFile.chars(), strXMLDstDir.chars(), \"-\", &dwRet)",
          "caught exeption calling spIZip->unzipFiles(strTempFile.chars(), strXMLDstDir.chars(), \"-\", &dwRet)", ret,
          [&] { return zip->unzipFiles(archive.path().chars(), unpacked.c_str(), kNoUnzipOptions, &ret); }))
    return code;
  if (!holdsOnly(ctx, unpacked, entry)) return kUdsReadError;
  std::string target = xmlFolder.chars();
  // The caller's folder is made when missing, as an unpacker makes the folder it unpacks into.
  std::error_code ec;
  if (!target.empty() && !std::filesystem::exists(target, ec) && !std::filesystem::create_directories(target, ec)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error making the folder %s", xmlFolder.chars());
    return kUdsWriteError;
  }
  if (!target.empty() && target.back() != '/') target += '/';
  if (putInPlace(unpacked + "/" + entry, target + entry)) return 0;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error putting %s into %s", entry.c_str(), xmlFolder.chars());
  return kUdsWriteError;
}

// The temporary archive to the device file.
WORD storeArchive(IUnknown* host, const String& path, const TempArchive& archive) {
  std::vector<BYTE> bytes;
  CComPtr<IStream> stream = unitds::memoryStream();
  ULONG written = 0;
  if (!readLocalFile(archive.path(), bytes) || !stream ||
      FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) || written != bytes.size())
    return kUdsWriteError;
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  RemFileAccess files(host);
  return files.WriteFile(path, stream, false) ? 0 : kUdsWriteError;
}

// The local XML data set a path names in its last component, and the folder before that
// component (with its separator); false, traced, unless the component is a data set's XML
// name as a whole.
bool splitXmlPath(TraceCtx& ctx, const String& xmlPath, String& folder, String& name) {
  const char* path = xmlPath.chars();
  const char* last = PathFindFileNameA(path);
  name = String(last);
  folder = String(std::string(path, static_cast<size_t>(last - path)).c_str());
  return unitds::isDataSetName(ctx, name, unitds::xmlNamePattern());
}

// A packed data set's extension on the device; as long as the XML one it replaces.
constexpr char kDatExtension[] = ".DAT";
constexpr size_t kExtensionLength = sizeof kDatExtension - 1;

// The device name of a packed XML data set: its "ds" and digits, then ".DAT" in place of the
// extension in whatever case it had, so that the DAT reader finds it.
String datNameOf(const String& xmlName) {
  std::string name = xmlName.chars();
  name.replace(name.size() - kExtensionLength, kExtensionLength, kDatExtension);
  return String(name.c_str());
}

}  // namespace

WORD CUnitDataHelper::readZippedUnitDataSet(IUnknown* host, IUnknown* context, const String& unit,
                                            const String& xmlFolder, DWORD flags, const String& file) {
  TraceCtx ctx(kZipSource, "CUnitDataHelper::readZippedUnitDataSet");
  if (host == nullptr) return kUdsNoHost;
  CComPtr<IMC_QvxZip> zip;
  if (const WORD code = zipComponent(ctx, context, zip)) return code;
  String root;
  if (!unitds::selectRoot(flags, root)) return kUdsNoRoot;
  if (!unitds::isPlainName(ctx, unit) || !unitds::isDataSetName(ctx, file, unitds::datNamePattern()))
    return kUdsInvalidName;
  TempArchive archive;
  std::string entry;
  WORD result = archive.valid()
                    ? fetchArchive(ctx, host, unitds::devicePath(root, unit, file), file, archive, entry)
                    : kUdsWriteError;
  if (result == 0) result = unpackInto(ctx, zip, archive, entry, xmlFolder);
  if (!archive.remove() && result == 0) result = kUdsWriteError;
  if (result == 0)
    traceAt(ctx, TRACE_NOTE, __LINE__, "zipped unit data set %s of unit %s sucessfully read", file.chars(), unit.chars());
  else
    traceAt(ctx, TRACE_ERROR, __LINE__, "read of zipped unit data set %s of unit %s failed", file.chars(), unit.chars());
  return result;
}

WORD CUnitDataHelper::writeZippedUnitDataSet(IUnknown* host, IUnknown* context, const String& unit,
                                             const String& xmlPath, DWORD flags) {
  TraceCtx ctx(kZipSource, "CUnitDataHelper::writeZippedUnitDataSet");
  if (host == nullptr) return kUdsNoHost;
  CComPtr<IMC_QvxZip> zip;
  if (const WORD code = zipComponent(ctx, context, zip)) return code;
  if (!unitds::isPlainName(ctx, unit)) return kUdsInvalidName;
  String folder;
  String name;
  if (!splitXmlPath(ctx, xmlPath, folder, name)) return kUdsInvalidName;
  TempArchive archive;
  if (!archive.valid() || !archive.write({})) return kUdsWriteError;
  DWORD ret = 0;
  const char* names[] = {name.chars()};
  WORD result = zipCall(
      ctx, __LINE__, "spIZip->zipFiles(strTempFile.chars(), 0, strXMLDir.chars(), 1, &pFN, &dwRet)",
      "caught exception calling spIZip->zipFiles(strTempFile.chars(), 0, strXMLDir.chars(), 1, &pFN, &dwRet)", ret,
      [&] { return zip->zipFiles(archive.path().chars(), 0, folder.chars(), 1, names, &ret); });
  if (result != 0) return result;
  String root;
  if (!unitds::selectRoot(flags, root)) return kUdsNoRoot;
  result = storeArchive(host, unitds::devicePath(root, unit, datNameOf(name)), archive);
  if (!archive.remove() && result == 0) result = kUdsWriteError;
  if (result == 0)
    traceAt(ctx, TRACE_NOTE, __LINE__, "zipped unit data set %s of unit %s sucessfully written", xmlPath.chars(),
            unit.chars());
  else
    traceAt(ctx, TRACE_ERROR, __LINE__, "write of zipped unit data set %s of unit %s failed", xmlPath.chars(),
            unit.chars());
  return result;
}

#include "onl/unitds/unit_ds_common.h"

#include <cstring>

#include <boost/regex.hpp>

#include "base/str/string_regex.h"
#include "onl/unitds/unit_data_helper.h"

namespace unitds {

namespace {

constexpr char kRootA[] = "A:\\USER\\ARKANTIS\\USER_DIR\\UPP\\UNITDS";
constexpr char kRootB[] = "B:\\USER\\ARKANTIS\\USER_DIR\\UPP\\UNITDS";
// Besides blanks and control characters: the separators and the characters the device's
// folder names may not hold.
constexpr char kBadNameCharacters[] = "\\/:*?\"<>|";
constexpr unsigned char kDelete = 0x7F;

// Built when the module loads, kept for its lifetime.
const boost::regex kDatPattern("[dD][sS][0-9][0-9][0-9][0-9][0-9][0-9]\\.[dD][aA][tT]");
const boost::regex kXmlPattern("[dD][sS][0-9][0-9][0-9][0-9][0-9][0-9]\\.[xX][mM][lL]");
// The device's file system takes these as devices, with any extension and in either case.
const boost::regex kDeviceNamePattern("(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?", boost::regex::icase);

}  // namespace

const boost::regex& datNamePattern() { return kDatPattern; }
const boost::regex& xmlNamePattern() { return kXmlPattern; }

bool selectRoot(DWORD flags, String& root) {
  if ((flags & kUdsCardA) != 0) {
    root = kRootA;
    return true;
  }
  if ((flags & kUdsCardB) != 0) {
    root = kRootB;
    return true;
  }
  return false;
}

String devicePath(const String& root, const String& unit, const String& file) {
  return root + "\\" + unit + "\\" + file;
}

namespace {

bool isNameCharacter(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code > ' ' && code != kDelete && std::strchr(kBadNameCharacters, c) == nullptr;
}

// Why the device's folders do not take `name`; null when they do.
const char* folderNameFault(const String& name) {
  if (name.length() == 0) return "a unit's folder needs a name";
  for (int i = 0; i < name.length(); ++i)
    if (!isNameCharacter(name[i]))
      return "no blank, control character, path separator or character a device folder refuses allowed";
  if (name == String(".") || name == String("..")) return "a folder's own or parent entry";
  // The device's file system drops a trailing dot: "x." would name the folder "x".
  if (name[name.length() - 1] == '.') return "a folder name may not end in a dot";
  if (boost::regex_match(name.chars(), kDeviceNamePattern)) return "the name of a device";
  return nullptr;
}

}  // namespace

bool isPlainName(TraceCtx& ctx, const String& name) {
  const char* fault = folderNameFault(name);
  if (fault == nullptr) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "invalid name '%s': %s", name.chars(), fault);
  return false;
}

bool isDataSetName(TraceCtx& ctx, const String& name, const boost::regex& pattern) {
  if (boost::regex_match(name.chars(), pattern)) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "invalid name '%s': no data set name", name.chars());
  return false;
}

CComPtr<IStream> memoryStream() {
  CComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return nullptr;
  return stream;
}

bool streamBytes(IStream* stream, std::vector<BYTE>& out) {
  out.clear();
  STATSTG stat{};
  if (stream == nullptr || FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  out.resize(static_cast<size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER start{};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) return false;
  ULONG got = 0;
  if (!out.empty() && (FAILED(stream->Read(out.data(), static_cast<ULONG>(out.size()), &got)) || got != out.size()))
    return false;
  return true;
}

}  // namespace unitds

// YDBFileService: the file transport. Containers are written to and read from files in a
// folder that stands for the device's storage medium, through the host's IJ6YDBinFile.
// Order of use: SetMediumKind (optional), SetPath, SetFileName, then SendSync or UploadSync.
#pragma once

#include "co/com/co_ifcookie.h"
#include "onl/YDBservice/ydb_rw_services.h"

class YDBFileService : public YDBrwServices {
 public:
  // Error of a file component that could not be created.
  static constexpr DWORD kNoFileComponent = 24;
  // Error word of a failure that the medium gave no word for.
  static constexpr DWORD kUnknownFileError = 0xFFFF;

  // On a host object offering IJ6YDBinFile (else invalid, last error 0xBE090018).
  explicit YDBFileService(IUnknown* host);
  // On the host's file component for a folder (else invalid, last error 24).
  YDBFileService(const String& folder, DWORD mediumKind);
  ~YDBFileService() override;

  DWORD SendSync(IJ6YDB* container) override;
  DWORD SendASync(IJ6YDB*, DWORD, DWORD, DWORD, DWORD, DWORD*, bool) override { return 0; }
  DWORD SendASyncPrepare(IJ6YDB*, DWORD, DWORD, DWORD, DWORD, DWORD*) override { return 0; }
  DWORD SendASyncEnd(IJ6YDB*, DWORD) override { return 0; }
  DWORD UploadASync(IJ6YDB*, DWORD) override { return 0; }
  DWORD SetMediumKind(DWORD kind) override;
  DWORD SetWriteFlags(DWORD flags) override;
  DWORD GetMediumKind() override;
  DWORD SetPath(const String& path) override;
  DWORD SetFileName(const String& name) override;
  DWORD UploadSync(IJ6YDB* container) override;
  DWORD CallServiceObject(DWORD) override { return 0; }
  DWORD CallServiceObjectAlt(DWORD) override { return 0; }
  String GetPath() override { return m_path; }
  String GetRoot() override { return m_folder; }
  DWORD SendASyncSimple(IJ6YDB*, DWORD, DWORD, DWORD*) override { return 0; }
  DWORD SendASyncEndWith(DWORD, DWORD, DWORD) override { return 0; }
  DWORD GetRemoteEndian(DWORD* order) override;
  DWORD GetReplyCode(IJ6YDB*) override { return 0; }
  DWORD TestSaveMedium(DWORD* error) override;
  SHORT GetReplyWord() override { return 0; }
  void SetRoute(const String&) override {}
  CComPtr<IJ6Online> GetInterface() override { return CComPtr<IJ6Online>(); }
  CComPtr<IUnknown> GetInterfaceRef() override;

  DWORD writeFlags() const { return m_writeFlags; }

 private:
  // The drive-data folder's path rules (sub-folder of the device descriptor, flag 8).
  void adjustDriveDataPath(IJ6YDBinFile* file);
  // The link file that follows a data file written below ES_DIR; the last write's result.
  HRESULT writeLinkFile(IJ6YDBinFile* file, IJ6YDB* container, HRESULT lastWrite);

  CCoIfHolderPtr<IJ6YDBinFile> m_file;
  String m_fileName;
  String m_folder;
  String m_path;
  DWORD m_kind = 0;
  DWORD m_writeFlags = 1;
};

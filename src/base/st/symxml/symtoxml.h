// The retain data of a technology object in the file "objdata.xml": CSymXMLHelperBase holds
// the object's interfaces (identity, the caller's progress callback, the online interface and
// the project's object data) and answers the object's name and id; CSymTOXMLHelper exports
// the device's retain blocks into the file and imports them back to the device.
//
// The file: declaration (windows-1252), a comment with the export time, "Object" (attribute
// "name"), the empty "Format" (id "1.0"), "Data" with one "DataBlock" (attributes "id" and
// "len", signed decimal) per block in ascending id order, its bytes as upper-case hexadecimal
// lines of 60 digits. The import checks the object name (ASCII case ignored), passes over
// comments, takes "len" as the block length and decodes the digits in pairs of positions.
//
// Callers: the object worker thread of the instance, one helper per export or import job on
// its stack; the worker fills the holders first and resets them afterwards.
// Threads: the holders hand each interface to the job's thread; nothing else is shared.
#pragma once

#include <list>
#include <memory>
#include <utility>

#include "base/st/symxml/retain_transfer.h"
#include "base/st/symxml/sym_xml_writer.h"
#include "base/str/string.h"
#include "co/com/co_ifcookie.h"
#include "co/trace/trace.h"
#include "hostif/ident.h"
#include "hostif/process_progress.h"
#include "hostif/project_services.h"

class CmMessageHandler;
namespace pugi {
class xml_node;
}

class CSymXMLHelperBase {
 public:
  // The name of an object whose name cannot be read.
  static constexpr char kUnknownName[] = "???";

  CSymXMLHelperBase();
  virtual ~CSymXMLHelperBase();
  CSymXMLHelperBase(const CSymXMLHelperBase&) = delete;
  CSymXMLHelperBase& operator=(const CSymXMLHelperBase&) = delete;

  // The worker's hand-over; false when an interface cannot be registered.
  bool setIdent(IMC_Ident* ident) { return m_cookieIdent.setInterface(ident); }
  bool setCallback(IMC_ProcessProgress* callback) { return m_cookieCallback.setInterface(callback); }
  bool setOnline(IUnknown* online) { return m_cookieOnline.setInterface(online); }
  bool setObjectData(IMC_PmObjectData* objectData) { return m_objectData->setInterface(objectData); }
  // Empties all four holders.
  virtual void reset();

  // "???" when the name cannot be read.
  String getObjectName(String& out) const;
  // The null id when it cannot be read.
  GUID getObjectID() const;
  // The device that holds the object: for an object below another one the super object of its
  // parent (IMC_SubObject), for a technology object its parent (IMC_TObject), for a device the
  // object itself (IMC_DeviceObject); the null id otherwise or when it cannot be read.
  GUID getMyDeviceID() const;
  // The scope of the object's names: "_device" for a device, else its name in lower case.
  String getScopePrefix(String& out) const;

  // Writes the head of the file up to the start of "Data", leaving "Data" and "Object" open in
  // the writer; 0, or 21 when a line could not be written.
  virtual DWORD prepareXMLDocumentForOutput(CSymXmlWriter& writer, const String& commentLead);

 protected:
  // getMyDeviceID for the three kinds of object.
  GUID deviceOfParent(TraceCtx& ctx, IUnknown* object) const;
  static GUID parentOf(TraceCtx& ctx, IUnknown* object);
  static GUID idOfDevice(TraceCtx& ctx, IMC_Ident* ident);

  mutable CCoIfHolder<IMC_Ident> m_cookieIdent;
  CCoIfHolder<IMC_ProcessProgress> m_cookieCallback;
  CCoIfHolder<IUnknown> m_cookieOnline;
  std::shared_ptr<CCoIfHolder<IMC_PmObjectData>> m_objectData;
};

class CSymTOXMLHelper : public CSymXMLHelperBase {
 public:
  // Results besides 0 and the device transfer's.
  static constexpr DWORD kNameDiffers = 3;
  static constexpr DWORD kIdTwice = 4;
  static constexpr DWORD kStructureError = 11;
  static constexpr DWORD kWriteError = 21;
  static constexpr DWORD kInternalError = 0xFFFF;
  // Component numbers of the finished reports, shifted into place.
  static constexpr DWORD kExportComponent = 0x06 << 16;
  static constexpr DWORD kImportComponent = 0x0D << 16;
  // Messages.
  static constexpr DWORD kMsgWriteFailed = 21;
  static constexpr DWORD kMsgImportFile = 6071;
  static constexpr DWORD kMsgExportFile = 6103;
  static constexpr DWORD kMsgStructure = 6037;
  static constexpr DWORD kMsgAttributeMissing = 6038;
  static constexpr DWORD kMsgOtherObject = 6120;
  static constexpr DWORD kMsgNoBlocks = 6134;

  // Reads the object's blocks from the device into "objdata.xml" in the folder (joined with
  // the file system's separator, as the messages show it). The file is written under a new
  // name beside it and takes its place (keeping the old file's permissions) only when the
  // export succeeded: a failure leaves an earlier "objdata.xml" as it was, and no new one.
  // 0 or a bare code, reported to the callback as finished.
  DWORD exportRetainData(const String& folder);
  // Reads "objdata.xml" of the folder and writes its blocks to the device; a file of another
  // object or without "Object" or "Data" writes nothing. The first block failure is the result
  // even though the good blocks are written.
  DWORD importRetainData(const String& folder);
  // The job's stop event (owned by the job, valid while it runs) and its send gate: once the
  // event is set or the gate closed the transfers send nothing more to the device
  // (CRetainDataHelper). None: they never stop.
  void stopSendingWhen(CCoSendStop stop) { m_stop = std::move(stop); }

  // Two upper-case digits per byte, cut into lines of 60.
  static void toHexLines(const std::vector<BYTE>& bytes, std::list<String>& lines);
  // Decodes pairs of positions into exactly `length` bytes (see the header comment).
  static std::vector<BYTE> hexToBytes(DWORD length, const char* text);
  // One "DataBlock" at the writer's level: 0 or 21.
  static DWORD writeDataBlock(CSymXmlWriter& writer, DWORD id, const std::vector<BYTE>& bytes);

 private:
  // The object's address on the device; 0, or the lookup's code (0xFFFF for none).
  DWORD lookUpAddress(const char* context, DWORD& address);
  CComPtr<IJ6Online> onlineInterface();
  DWORD writeBlocks(CSymXmlWriter& writer, const RetainBlockMap& blocks, IMC_ProcessProgress* callback);
  // The head of the file, the device's blocks and their elements into the writer; 0 or a code.
  DWORD writeExport(TraceCtx& ctx, CSymXmlWriter& writer, const String& path, CmMessageHandler& handler,
                    IMC_ProcessProgress* callback);
  // The blocks of the file's "Data"; a nonzero result when the file cannot be taken at all,
  // the first failing block's code in `blockFailure` (the walk goes on past it).
  DWORD readBlocks(const String& path, IMC_ProcessProgress* callback, CmMessageHandler& handler,
                   RetainBlockMap& blocks, DWORD& blockFailure);
  DWORD readDataBlock(const pugi::xml_node& node, IMC_ProcessProgress* callback, CmMessageHandler& handler,
                      double percent, double step, RetainBlockMap& blocks);

  CCoSendStop m_stop;
};

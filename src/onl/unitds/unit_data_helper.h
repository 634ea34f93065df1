// CUnitDataHelper: unit data sets, the files on the device's memory card that keep the values
// of one program unit's variables segment by segment ("ds" + six digits + ".DAT"). A data set
// is either the sectioned DAT format, built in a runtime-database container, or a zip archive
// of an XML data set ("ds" + six digits + ".XML") that the host's zip component packs. The
// operations list a unit's data sets, read and write both forms, and convert between a
// segment's byte buffer and the caller's variables (unit_value_codec.cpp). Nothing in this
// system calls them; they are online services for callers that hold a unit's variable model.
//
// Device folders: flag 0x400 the card "A:", 0x800 the card "B:" (A wins when both are set),
// each below "\USER\ARKANTIS\USER_DIR\UPP\UNITDS"; a data set lies in root\unit\file. Unit and
// file names go into the device's command lines and paths: a unit name the device's folders
// do not take (empty, a blank, a control character, a separator or another of : * ? " < > |,
// a trailing dot, a device name such as CON or LPT1, also with an extension) and a file name
// that is not a data set's name as a whole (for a zipped write: the XML path's last
// component) are refused with
// kUdsInvalidName before anything is sent. A zipped set read from the device is unpacked only
// when it holds the data set's own XML file and nothing else, within the caps of zip_check.h.
//
// DAT format: start record (byte-order byte, 1 when the rest is in the swapped (big-endian)
// order, format number 1), section 0xBBD0 the header (flags, unit name, segment list or the
// one segment's stamp GUID), per segment a section 0xDAB0 (block header, the segment's bytes),
// and the end section 0xEEEE. Every multi-byte value is in the device's byte order.
//
// Threads: no state; each call builds its accessors, containers and temporary files and drops
// them before it returns. The caller's model is used on the caller's thread only.
#pragma once

#include "base/str/string.h"
#include "onl/unitds/unit_ds_model.h"
#include "platform/types.h"
#include "platform/unknown.h"

// Flags of the card a data set lies on.
inline constexpr DWORD kUdsCardA = 0x400;
inline constexpr DWORD kUdsCardB = 0x800;

// Results besides 0.
inline constexpr WORD kUdsWrongType = 10;
inline constexpr WORD kUdsSyntax = 11;
inline constexpr WORD kUdsNoRoot = 12;
inline constexpr WORD kUdsWriteError = 21;
inline constexpr WORD kUdsNoHost = 24;
inline constexpr WORD kUdsVersionMismatch = 25;
inline constexpr WORD kUdsReadError = 27;
inline constexpr WORD kUdsInvalidName = 0x32;
inline constexpr WORD kUdsStringTooLong = 55;
inline constexpr WORD kUdsBufferOverflow = 60;
inline constexpr WORD kUdsZipArchive = 138;
inline constexpr WORD kUdsNoSingleSegment = 141;
inline constexpr WORD kUdsInternal = 0xFFFF;

// Section ids of the DAT format.
inline constexpr WORD kUdsHeaderSection = 0xBBD0;
inline constexpr WORD kUdsBlockSection = 0xDAB0;
inline constexpr WORD kUdsEndSection = 0xEEEE;

class CUnitDataHelper {
 public:
  // Whether a name is that of a DAT or XML data set: "ds", six digits, the extension, letters
  // in either case.
  static bool isDatName(const String& name);
  static bool isXmlName(const String& name);

  // Lists the unit's folder and tests the listing against the DAT pattern from `start` on;
  // 24 without host object, else 0.
  static WORD uploadUnitDataSetList(IUnknown* host, const String& unit, DWORD flags, DWORD start);

  // Fills the variables of `segments` (extended through `resolver` by segments it lacks) from
  // the DAT data set `file`.
  static WORD readUnitDataSet(IUnknown* host, const String& unit, DWORD flags, const String& file, IUnknown* context,
                              IUnknown* device, UnitDsSegmentList& segments, UnitDsSegmentResolver& resolver);
  // Writes `segments` as the DAT data set `file`; `allConsidered` is false when a single-segment
  // set passed over segments.
  static WORD writeUnitDataSet(IUnknown* host, const String& unit, DWORD flags, const String& file, IUnknown* context,
                               IUnknown* device, const UnitDsSegmentList& segments, bool& allConsidered);
  // Unpacks the zipped data set `file` into the folder `xmlFolder`.
  static WORD readZippedUnitDataSet(IUnknown* host, IUnknown* context, const String& unit, const String& xmlFolder,
                                    DWORD flags, const String& file);
  // Packs the XML data set at `xmlPath`, whose last component is its name, and stores it under
  // that name with ".DAT" in place of the extension.
  static WORD writeZippedUnitDataSet(IUnknown* host, IUnknown* context, const String& unit, const String& xmlPath,
                                     DWORD flags);
  // Whether the device's type downloads several value sections (the host's type attribute
  // "BI_VALUESECT_DOWNLOAD" is "yes").
  static WORD hasMultipleSegments(IUnknown* host, IUnknown* context, bool& multiple);

  // ---- segment buffers (unit_value_codec.cpp) ----
  // Decodes `buffer` (the segment's bytes) into the variables' values; stops at the first
  // variable that fails.
  static WORD readBufferToVarList(IUnknown* host, UnitDsSegment& segment, const std::vector<BYTE>& buffer,
                                  IUnknown* context, IUnknown* device);
  // Encodes the values of the variables marked for writing into `buffer` (zeroed, the
  // segment's data length); a value that does not convert keeps its zero bytes.
  static WORD writeVarListToBuffer(IUnknown* host, const UnitDsSegment& segment, std::vector<BYTE>& buffer,
                                   IUnknown* context, IUnknown* device);
  // Whether the device's byte order differs from the host's (the device is big-endian).
  static WORD mustSwap(IUnknown* host, bool& swap);
};

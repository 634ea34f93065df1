// The callback thread's decoding of a value job's replies into the client's values: a job's
// raw value list as the online back-end filled it from the device's runtime data, one batch of
// a one-time read, and a drive job's values (raw bytes of a variable, parameters as VT_UI2).
// CSyCBThread calls these with the records of its messages; they touch nothing of the thread
// but the host's name-lookup proxies it holds.
//
// Threads: called on the callback thread (or any thread that owns the records and holders).
#pragma once

#include "base/st/symacc/cbjobs/sy_cb_messages.h"
#include "base/st/symacc/cbjobs/sy_mc_var_variant.h"
#include "base/st/symacc/cbjobs/sy_onl_addr_list.h"
#include "co/com/co_ifcookie.h"
#include "co/trace/trace.h"
#include "hostif/context.h"
#include "hostif/ident.h"
#include "platform/safearray.h"
#include "platform/variant.h"

// The holders of the host's name-lookup interfaces: a proxy from the global interface table
// costs a call, so a decoding fetches one only when a value needs a name looked up.
struct SyLookupHolders {
  CCoIfHolderPtr<IMC_Ident>& ident;
  CCoIfHolderPtr<IMC_Context>& context;
};

namespace sy_cb_decode {

// Drive parameters come as VT_UI2; the client gets VT_I4, also inside arrays of VARIANTs.
// False (traced) when a value could not be widened.
bool widenDriveValue(TraceCtx& ctx, VARIANT& value);

// A job's raw values decoded by its decode list into a vector of VARIANTs and one of
// qualities (good, or bad for a value that did not decode, and for one with an item the
// back-end gave without value: refused or not accessed, it decodes as empty). False when a
// value did not decode or the raw list holds more or fewer items than the decode list takes.
[[nodiscard]] bool decodeValueList(TraceCtx& ctx, const SyDecodeList& decode, const MCVarVariantList& raw,
                                   VARIANT& values, VARIANT& qualities, SyLookupHolders lookup);

// Values [first, end) of a one-time read into the arrays (as many as the record decodes),
// taken in turn from the batch's items that the back-end gave in the list of the batch's last
// request (addresses[end - 1]); a value that does not decode is empty and its quality bad; a
// value with an item the back-end gave without value (refused, not accessed: it decodes as
// empty) has quality bad too; a drive job's parameters widened. When that list holds more or
// fewer items than the batch's variables take, every value of the batch is empty and bad.
// False for a batch that is empty or beyond the address entries, or when an element could not
// be stored.
[[nodiscard]] bool decodeBatch(TraceCtx& ctx, const CAsyncCBOneTimeParams& record, DWORD first, DWORD end,
                               SAFEARRAY* values, SAFEARRAY* qualities, SyLookupHolders lookup);

// A drive job's values (a vector of VARIANTs) as the one-time read gives them: a value that is
// its variable's raw bytes (0xA1) decoded by the job's decode list; one that cannot be decoded
// is empty and its quality bad.
void decodeRawDriveValues(TraceCtx& ctx, const SyDecodeList& decode, VARIANT& values, VARIANT& qualities,
                          SyLookupHolders lookup);

}  // namespace sy_cb_decode

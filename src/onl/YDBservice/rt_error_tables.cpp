/*
 * Holds the constant data that maps error codes to message numbers, ES codes, trace texts and the
 * use of context texts. Each entry of kTables joins one row array with the fallback for codes that
 * have no row, and the accessors at the end hand the entries out by position, so the order of
 * kTables and the accessor indices must change together. Table::find searches the rows and returns
 * null on a miss; applying the fallback is left to the caller. Everything is constexpr at
 * namespace scope, so references and row pointers stay valid for the whole run.
 */
#include "onl/YDBservice/rt_error_tables.h"

#include <array>

namespace rt_error_tables {
namespace {

// General message numbers of the tables.
constexpr DWORD kUnlistedComponentError = 4000;
// Fallback message of the CFH family (header, service, error, SVS, ALH, parameter kind) and of
// TOC, RFA and YDB; the UPP message tables, IOM, FWH and Z4dos fall back to 4000 instead.
constexpr DWORD kUnlistedValue = 50000;
// Has to equal kMsgNoError in the decoder, which compares against it to leave the service text
// empty for service code 0.
constexpr DWORD kNoError = 50001;
// Also the listed message of AES code 65535, so an unlisted AES code differs from that one just by
// its trace.
constexpr DWORD kUnlistedAlarmEvent = 4127;
constexpr DWORD kTkiDefaultMessage = 48;  // the number, not a text of the TKI's own
// The same value as CRTErrorDecoder::kReported. It is the fallback result of the UPP response, UPP
// code and RFA tables.
constexpr DWORD kEsServiceError = 48;
// The same value as CRTErrorDecoder::kInvalid; used for UPP access results without a row.
constexpr DWORD kEsInvalid = 0xFFFF;

// These two levels apply to the fallback traces. The trace of a listed row carries no level of its
// own; the decoder puts it out at TRACE_ERROR.
constexpr int kLevelWarning = 3;
constexpr int kLevelError = 4;

// UPP response: ES code and the level-4 trace of the UPP error code.
constexpr Row kUppResponseRows[] = {
    {0, kNoMessage, 0, nullptr},
    {1, kNoMessage, 88, "response from UPP: 'resource problem'"},
    {2, kNoMessage, 89, "response from UPP: 'unknown service type'"},
    {3, kNoMessage, 90, "response from UPP: 'unknown job Id'"},
    {4, kNoMessage, 91, "response from UPP: 'unknown syntax for service'"},
    {5, kNoMessage, 92, "response from UPP: 'object doesn't exist'"},
    {6, kNoMessage, 93, "response from UPP: 'command failed'"},
    {7, kNoMessage, 94, "response from UPP : 'conversion of a unit failed'"},
    {8, kNoMessage, 95, "response from UPP: 'command not possible in current state'"},
    {10, kNoMessage, 96, "response from UPP: 'component locked by another service'"},
    {11, kNoMessage, 97, "response from UPP: 'command aborted (unit changed)'"},
    {12, kNoMessage, 88, "response from UPP: 'unable to save data (ressource problem)'"},
    {13, kNoMessage, 116, "response from UPP: 'device limits (for jobs, tasks, units, ...) exceeded'"},
    {14, kNoMessage, 117, "response from UPP: 'STOP needed for activating of this changes'"},
    {15, kNoMessage, 118, "response from UPP: 'command timed out - try it again'"},
    {16, kNoMessage, 143, "response from UPP: 'system overload'"},
    {17, kNoMessage, 151, "response from UPP: 'job limit'"},
    {18, kNoMessage, 152, "response from UPP: 'no test mode'"},
    {22, kNoMessage, 47, "response from UPP: 'task does not exist'"},
    {55, kNoMessage, 98, "response from UPP: 'fatal error'"},
    {67, kNoMessage, 177, "response from UPP: 'too much tasks to change in RUN'"},
    {68, kNoMessage, 178, "response from UPP: 'too much units to change in RUN'"},
};

// UPP access result of one variable (255: the access succeeded).
constexpr Row kUppAccResultRows[] = {
    {2, kNoMessage, 153, "response from UPP: 'ressource problem'"},
    {3, kNoMessage, 160, "response from UPP: 'illegal object access'"},
    {5, kNoMessage, 161, "response from UPP: 'invalid address (incorrect variable address)'"},
    {6, kNoMessage, 162, "response from UPP: 'data type not supported'"},
    {10, kNoMessage, 163, "response from UPP: 'object does not exist'"},
    {32, kNoMessage, 164, "response from UPP: 'data value rejected'"},
    {255, kNoMessage, 0, nullptr},
};

// UPP code: ES code.
constexpr Row kUppCodeRows[] = {
    {1, kNoMessage, 111},
    {2, kNoMessage, 112},
    {3, kNoMessage, 113},
    {4, kNoMessage, 114},
    {5, kNoMessage, 115},
    {6, kNoMessage, 125},
    {7, kNoMessage, 184},
};

// UPP error message: first message of a UPP error (0: none).
constexpr Row kUppErrorMessageRows[] = {
    {0, kNoMessage},
    {1, 4001},
    {12, 4001},
    {2, 4002},
    {3, 4003},
    {4, 4004},
    {5, 4005},
    {6, 4006},
    {7, 4007},
    {8, 4008},
    {10, 4009},
    {11, 4010},
    {13, 4151},
    {14, 4152},
    {15, 4153},
    {16, 4223},
    {17, 4223},
    {18, 4230},
    {55, 4011},
};

// UPP error parameter: second message by the error-parameter code modulo 1000 (1: none);
// an ES code here replaces the UPP response's.
constexpr Row kUppErrorParameterRows[] = {
    {0, 50001},
    {1, kNoMessage},
    {2, 4018},
    {3, 4019},
    {4, 4020},
    {10, 4021},
    {11, 4022},
    {12, 4023},
    {13, 4164},
    {20, 4034},
    {21, 4037},
    {22, 4038},
    {23, 4039},
    {24, 4040},
    {25, 4024},
    {26, 4026},
    {27, 4027},
    {28, 4028},
    {29, 4032},
    {30, 4036},
    {31, 4025},
    {32, 4030},
    {33, 4035},
    {34, 4031},
    {35, 4033},
    {60, 4029},
    {61, 4165},
    {63, 4151, 116},
    {64, 4152, 117},
    {65, 4153, 118},
    {66, 4223, 143},
    {67, 4249, 177},
    {68, 4250, 178},
    {69, 4283},
    {70, 4284},
    {71, 4285},
    {72, 4286},
    {73, 4287},
};

// CFH YDB-header error (0: nothing reported).
constexpr Row kCfhHeaderRows[] = {
    {0, kNoMessage},
    {193, 4251},
    {194, 4252},
    {195, 4253},
    {196, 4254},
    {197, 4255},
    {198, 4256},
    {199, 4257},
    {200, 4258},
    {201, 4259},
    {202, 4260},
    {203, 4261},
    {204, 4262},
    {205, 4263},
    {206, 4264},
    {207, 4265},
    {208, 4266},
    {209, 4267},
    {210, 4268},
    {211, 4269},
    {212, 4270},
    {213, 4271},
    {214, 4272},
    {215, 4273},
    {216, 4274},
    {217, 4275},
    {218, 4276},
    {219, 4277},
    {220, 4278},
    {221, 4279},
    {222, 4280},
    {223, 4282},
};

// YDB-service error: the service text (0: none); 149 selects the SVS table, 150 the ALH table.
constexpr Row kYdbServiceRows[] = {
    {0, kNoError},
    {17, 4060},
    {19, 4059},
    {145, 4051},
    {146, 4052},
    {147, 4056},
    {148, 4057},
    {149, 4054},
    {150, 4053},
    {151, 4055},
    {152, 4058},
    {153, 4059},
    {155, 4227},
    {160, 4191},
};

// CFH error (code 0 is unlisted).
constexpr Row kCfhErrorRows[] = {
    {1, 4061},
    {2, 4062},
    {3, 4063},
    {4, 4064},
    {5, 4065},
    {6, 4066},
    {7, 4067},
    {8, 4068},
    {9, 4069},
    {10, 4070},
    {11, 4071},
    {12, 4072},
    {13, 4166},
    {14, 4167},
    {15, 4222},
    {16, 4239},
    {17, 4240},
    {18, 4241},
    {19, 4192},
    {20, 4193},
    {21, 4244},
    {22, 4245},
    {23, 4197},
    {24, 4289},
    {25, 4288},
    {81, 4242},
    {82, 4243},
};

// SVS error: the CFH error code with bit 15 cleared.
constexpr Row kSvsErrorRows[] = {
    {0, 4095},
    {1, 4096},
    {2, 4097},
    {3, 4098},
    {4, 4099},
    {5, 4100},
    {6, 4159},
    {7, 4160},
    {8, 4161},
    {9, 4162},
    {10, 4163},
};

// ALH error: the CFH error code as it is.
constexpr Row kAlhErrorRows[] = {
    {0, 4084},
    {1, 4085},
    {2, 4086},
    {3, 4087},
    {4, 4088},
    {5, 4089},
    {6, 4090},
    {7, 4091},
    {8, 4092},
    {9, 4093},
    {10, 4157},
    {11, 4158},
};

// CFH parameter kind: the detail message (kinds 0, 0xFFFE and 0xFFFF are the reporter's own).
constexpr Row kCfhParameterKindRows[] = {
    {1, 4074},
    {2, 4075},
    {3, 4076},
    {4, 4077},
    {5, 4078},
    {6, 4079},
    {7, 4080},
    {8, 4081},
    {9, 4082},
    {10, 4168},
    {11, 4169},
    {12, 4175},
    {13, 4176},
    {14, 4177},
    {15, 4178},
    {16, 4185},
    {17, 4186},
    {18, 4187},
    {19, 4188},
    {20, 4189},
    {21, 4180},
    {22, 4194},
    {23, 4195},
    {24, 4198},
    {81, 4199},
};

// TOC error (code 0 reports message 0).
constexpr Row kTocRows[] = {
    {0, 0},
    {1, 4205},
    {2, 4206},
    {3, 4207},
    {4, 4208},
    {5, 4209},
    {6, 4210},
    {7, 4211},
    {8, 4212},
    {81, 4213},
    {82, 4214},
};

// AES error (0 to 2: nothing reported).
constexpr Row kAesRows[] = {
    {0, kNoMessage},
    {1, kNoMessage},
    {2, kNoMessage},
    {3, 4102},
    {4, 4103},
    {5, 4104},
    {6, 4105},
    {7, 4106},
    {10, 4107},
    {11, 4108},
    {12, 4109},
    {13, 4110},
    {14, 4111},
    {15, 4112},
    {16, 4113},
    {17, 4114},
    {18, 4115},
    {19, 4116},
    {20, 4117},
    {21, 4118},
    {22, 4119},
    {23, 4120},
    {24, 4121},
    {25, 4122},
    {26, 4123},
    {27, 4124},
    {28, 4125},
    {29, 4126},
    {30, 4190},
    {65535, 4127},
};

// IOM error with the use of the two texts.
constexpr Row kIomRows[] = {
    {1, 4155, kNoEsCode, nullptr, kContextBoth},
    {2, 4156, kNoEsCode, nullptr, kContextBoth},
    {3, 4042, kNoEsCode, nullptr, kSecondAsParameter},
    {4, 4043, kNoEsCode, nullptr, kContextBoth},
    {5, 4044, kNoEsCode, nullptr, kContextBoth},
    {6, 4045, kNoEsCode, nullptr, kSecondAsParameter},
    {7, 8001, kNoEsCode, nullptr, kBothAsParameters},
    {8, 4047, kNoEsCode, nullptr, kSecondAsParameter},
    {9, 4048, kNoEsCode, nullptr, kSecondAsParameter},
    {10, 4049, kNoEsCode, nullptr, kContextBoth},
    {11, 4225, kNoEsCode, nullptr, kContextBoth},
    {12, 4228, kNoEsCode, nullptr, kBothAsParameters},
    {13, 4231, kNoEsCode, nullptr, kContextBoth},
    {14, 4232, kNoEsCode, nullptr, kContextBoth},
};

// RFA error with the ES code.
constexpr Row kRfaRows[] = {
    {1, 4135, 167},
    {2, 4136, 12},
    {3, 4137, 166},
    {4, 4138, 130},
    {5, 4139, 165},
    {6, 4171, 138},
    {7, 4172, 57},
    {8, 4246, 27},
    {9, 4247, 21},
    {10, 4248, 148},
    {11, 4248, 148},
};

// TKI error (signed).
constexpr Row kTkiRows[] = {
    {0, 4084},
    {1, 4129},
    {2, 4130},
    {3, 4174},
    {4, 4173},
    {5, 4131},
    {6, 4132},
    {7, 4133},
    {8, 4134},
};

// FWH error (0: nothing reported).
constexpr Row kFwhRows[] = {
    {0, kNoMessage},
    {1, 4012},
    {2, 4013},
    {3, 4014},
    {4, 4015},
    {5, 4016},
    {6, 4068},
    {9, 4202},
    {10, 4203},
};

// PLC communication result: E_ABORT as a whole, any other by its low 16 bits.
constexpr Row kZ4dosRows[] = {
    {0x80004004, 4907},
    {0x011E, 4906},
    {0x4022, 4904},
    {0x4061, 4908},
    {0x4107, 4907},
    {0x410E, 4902},
    {0x4110, 4903},
    {0x4116, 4910},
    {0x42A1, 4909},
    {0x42B3, 4912},
    {0x4306, 4901},
    {0x8301, 4905},
    {0x8404, 4000},
    {0xD231, 4911},
};

// YDB error.
constexpr Row kYdbRows[] = {
    {0, 4084},
};

// Runtime event: the event code.
constexpr Row kRtEventRows[] = {
    {1, kNoMessage, 2},
    {2, kNoMessage, 7},
    {3, kNoMessage, 4},
    {4, kNoMessage, 5},
    {5, kNoMessage, 6},
    {6, kNoMessage, 10},
    {7, kNoMessage, 1},
};

// Shared by uppResponse and uppErrorMessage. reportLastUPPError consults both for the same code,
// so one unlisted UPP error leaves this text twice, under different function names.
constexpr const char kUnlistedUpp[] = "possible new enum value defined in uppdebtypes.hh: %d";
// Shared by the RFA, TKI and YDB tables; the traced function name shows which lookup missed.
constexpr const char kUnlistedOvsYdb[] = "possible new enum value defined in ovsydbcomp.hh: %d";
// Shared by cfhError and cfhParameterKind. Both lookups trace under the same function name, so the
// text does not say whether an error or a kind was unlisted.
constexpr const char kUnlistedCfh[] = "possible new enum value defined in cfh_eng_service_def.hh: %d";

constexpr Table kTables[] = {
    {kUppResponseRows, {kNoMessage, kEsServiceError, kUnlistedUpp, kLevelWarning}},
    {kUppAccResultRows, {kNoMessage, kEsInvalid, "unknown return value in response from UPP %d", kLevelError}},
    {kUppCodeRows, {kNoMessage, kEsServiceError, nullptr, 0}},
    {kUppErrorMessageRows, {kUnlistedComponentError, kNoEsCode, kUnlistedUpp, kLevelWarning}},
    {kUppErrorParameterRows,
     {kUnlistedComponentError, kNoEsCode, "possible new enum value defined in upperrpar.hh: %d", kLevelWarning}},
    {kCfhHeaderRows, {kUnlistedValue, kNoEsCode, "unknown error code from CFH", kLevelWarning}},
    {kYdbServiceRows,
     {kUnlistedValue, kNoEsCode, "possible new enum value defined in glo_ydb_service_def.hh: %d", kLevelWarning}},
    {kCfhErrorRows, {kUnlistedValue, kNoEsCode, kUnlistedCfh, kLevelWarning}},
    {kSvsErrorRows,
     {kUnlistedValue, kNoEsCode, "possible new enum value defined in svs_eng_service_def.hh: %d", kLevelWarning}},
    {kAlhErrorRows,
     {kUnlistedValue, kNoEsCode, "possible new enum value defined in alh_eng_service_def.hh: %d", kLevelWarning}},
    {kCfhParameterKindRows, {kUnlistedValue, kNoEsCode, kUnlistedCfh, kLevelWarning}},
    {kTocRows,
     {kUnlistedValue, kNoEsCode, "possible new enum value defined in toc_eng_service_def.hh: %d", kLevelWarning}},
    {kAesRows, {kUnlistedAlarmEvent, kNoEsCode, "possible new enum value defined in aes_def_intf.hh: %d", kLevelWarning}},
    {kIomRows,
     {kUnlistedComponentError, kNoEsCode, "possible new enum value defined in iom_eng_service_def.hh: %d",
      kLevelWarning}},
    {kRfaRows, {kUnlistedValue, kEsServiceError, kUnlistedOvsYdb, kLevelWarning}},
    {kTkiRows, {kTkiDefaultMessage, kNoEsCode, kUnlistedOvsYdb, kLevelWarning}},
    {kFwhRows,
     {kUnlistedComponentError, kNoEsCode, "possible new enum value defined in fwh_eng_service_def.hh: %d",
      kLevelWarning}},
    {kZ4dosRows,
     {kUnlistedComponentError, kNoEsCode, "possible Z4dos error, value defined in Z4otbehx.h: %d", kLevelWarning}},
    {kYdbRows, {kUnlistedValue, kNoEsCode, kUnlistedOvsYdb, kLevelWarning}},
    {kRtEventRows, {kNoMessage, 0, nullptr, 0}},
};

// The size follows kTables, so a table added there appears here without further change, in the
// same order.
constexpr std::array<const Table*, std::size(kTables)> kTableList = [] {
  // The braces give every element a value, which constant evaluation needs before C++20.
  std::array<const Table*, std::size(kTables)> list{};
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = &kTables[i];
  return list;
}();

}  // namespace

// A linear search that returns the first match, so rows may stand in any order (UPP message code
// 12 follows 1) and a second row with the same code would never be reached. The 64-bit key holds
// negative TKI codes and 0x80004004 alike without a clash.
const Row* Table::find(std::int64_t code) const {
  for (const Row& row : rows)
    if (row.code == code) return &row;
  return nullptr;
}

// The index is the position in kTables; a table inserted in the middle shifts all accessors after
// it. Codes 1 and 12 share ES code 88.
const Table& uppResponse() { return kTables[0]; }
// Success is 255 with ES code 0. Code 0 has no row and takes the 0xFFFF fallback.
const Table& uppAccessResult() { return kTables[1]; }
// Neither its rows nor its fallback have a trace: 7 gives 184, 8 silently gives 48.
const Table& uppCode() { return kTables[2]; }
// Keyed by the same UPP error as uppResponse, but holding the messages: 1 and 12 share 4001, 16
// and 17 share 4223.
const Table& uppErrorMessage() { return kTables[3]; }
// The decoder looks up the code modulo 1000, so a row with a code of 1000 or more could not be
// reached. Rows 63 to 68 also carry an ES code, which replaces the one of the response.
const Table& uppErrorParameter() { return kTables[4]; }
// From 193 to 222 the message is the code + 4058, for example 200 gives 4258. Code 223 breaks the
// run with 4282, as 4281 is the decoder's frame for extended errors.
const Table& cfhHeader() { return kTables[5]; }
// Supplies just the service text. The switch to the SVS or ALH table for 149 and 150 is made in
// the decoder's chooseError, which has its own constants for them.
const Table& ydbService() { return kTables[6]; }
// Codes 26 to 80 have no rows; they give 50000 and a trace, as 0 does.
const Table& cfhError() { return kTables[7]; }
// The caller clears bit 15 first, so a row with a code above 0x7FFF would never match.
const Table& svsError() { return kTables[8]; }
// Unlike the SVS table, it is searched with bit 15 still in the code, so 0x8001 does not find row
// 1.
const Table& alhError() { return kTables[9]; }
// Its messages become the detail text of a composed CFH report: kind 3 gives 4076.
const Table& cfhParameterKind() { return kTables[10]; }
// Codes 9 to 80 have no rows and give 50000 with a trace.
const Table& toc() { return kTables[11]; }
// Codes 8 and 9 have no rows and fall back to 4127.
const Table& aes() { return kTables[12]; }
// The rows here also fill the texts field, which decides whether the caller's two texts become
// message inserts or the context after the message. A new row has to choose one that fits its
// message.
const Table& iom() { return kTables[13]; }
// Message and ES code both matter, since the reporter returns the latter: 10 and 11 share 4248 and
// 148, and 12 gives 50000 and 48.
const Table& rfa() { return kTables[14]; }
// Keys come from a signed 16-bit code, so negative ones are possible; they have no rows and report
// message 48.
const Table& tki() { return kTables[15]; }
// Code 6 shares message 4068 with CFH error 8. Codes 7 and 8 have no rows and give 4000.
const Table& fwh() { return kTables[16]; }
// Apart from 0x80004004, keys arrive cut to 16 bits, so a new row needs a code up to 0xFFFF. Row
// 0x8404 gives the same 4000 as the fallback, but without the trace.
const Table& z4dos() { return kTables[17]; }
// Code 0 is the single row; any other code reports 50000 and is traced.
const Table& ydb() { return kTables[18]; }
// The esCode column holds the event code here. No row yields 0, so 0 from the fallback marks an
// unlisted event.
const Table& rtEvent() { return kTables[19]; }

// The view points at static storage and stays valid; element 6, for instance, is the address of
// ydbService().
std::span<const Table* const> allTables() { return kTableList; }

}  // namespace rt_error_tables

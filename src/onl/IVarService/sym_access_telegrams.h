// The numbers of SymAccess's debug-service telegrams that its request and reply sources share
// (private to ivarservice).
#pragma once

#include "platform/types.h"

namespace sym_telegram {

// Header values of the request containers: reads, and the data word of every request.
inline constexpr DWORD kReadRequest = 1;
inline constexpr WORD kRequestWord = 4;
// The section's value word when the reply carries a telegram.
inline constexpr WORD kReplyWithTelegram = 1;
// Asynchronous writes: the header value and service code of the telegram, the start request's
// code and the service number of its asynchronous send.
inline constexpr DWORD kWriteRequest = 2;
inline constexpr LONG kCodeAsynchWrite = 2;
inline constexpr LONG kCodeStart = 4;
inline constexpr DWORD kServiceAsynchWrite = 1228;
// The service code of a cyclic or collection-job read request, and the device's reply codes
// of a request sent at once that it could not take (17: asked once more with the trigger's
// option byte 1).
inline constexpr LONG kCodeCyclicRead = 2;
inline constexpr DWORD kDeviceRetry = 17;
inline constexpr DWORD kDeviceRefusedAgain = 18;
inline constexpr DWORD kTriggerOptionRetry = 1;
// The trigger kind of a triggered job's further condition (its words Q and S).
inline constexpr LONG kTriggerKindCondition = 6;
// The service code of a triggered write's request, which registers the write.
inline constexpr LONG kCodeTriggeredWrite = 1;
// Reply codes of refused services: the service itself, and the cycle byte of code 15.
inline constexpr LONG kCodeRefused = 12;
inline constexpr LONG kCodeCycleReply = 15;
inline constexpr LONG kCycleRefused = 7;
// Reply codes of a read's values and of a carried-out write.
inline constexpr LONG kCodeReadReply = 11;
inline constexpr LONG kCodeWriteDone = 83;
// The repeated request that a cycle reply of code 15 asks for: code 60, condition flags 1 (a
// triggered job's single reply: flags 2 with its count of variables).
inline constexpr LONG kCodeRepeat = 60;
inline constexpr BYTE kConditionRepeat = 1;
// The start request of a read job and the service number of its asynchronous send.
inline constexpr DWORD kServiceJobStart = 1226;
// The start of a job that the collection-job server planned: a cyclic one (code 9, condition
// flags 1; with a trigger code 60, condition flags 2 and the period as condition value) goes
// on service 1242, a one-time read (code 4) on service 1227.
inline constexpr DWORD kServiceCJStart = 1242;
inline constexpr DWORD kServiceOnceStart = 1227;
inline constexpr LONG kCodeStartCyclic = 9;
inline constexpr BYTE kConditionNone = 1;
inline constexpr LONG kCodeStartTriggered = 60;
inline constexpr BYTE kConditionPeriod = 2;
inline constexpr DWORD kKindTriggered = 0x100;
// The stop request of a runtime job; only jobs from 40 to 65535 run on the device.
inline constexpr LONG kCodeStop = 6;
inline constexpr DWORD kFirstRuntimeJob = 40;
inline constexpr DWORD kLastRuntimeJob = 0xFFFF;
// The service number with which the transport prepares a job's next asynchronous service.
inline constexpr DWORD kServiceNextAsync = 1240;

}  // namespace sym_telegram

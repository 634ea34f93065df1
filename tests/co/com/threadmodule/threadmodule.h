// What the thread test knows of the thread module (libqvxthreadmodule.so): one export that
// starts a thread of the framework in it.
#pragma once

#include "platform/types.h"

inline constexpr char kThreadModuleFile[] = "libqvxthreadmodule.so";
inline constexpr char kThreadModuleName[] = "qvxthreadmodule";

// StartWaitingThread(release): an auto-deleting worker of the module that returns once release
// (a manual-reset event the caller keeps open until the thread has ended) is set. TRUE when it
// started.
using StartWaitingThreadFn = BOOL (*)(HANDLE release);
inline constexpr char kStartWaitingThread[] = "StartWaitingThread";

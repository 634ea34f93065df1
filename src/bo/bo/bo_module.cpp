/*
 * Defines the component's module object, constant-initialised and therefore usable before dynamic
 * initialisers run.
 */
#include "bo/bo/bo_module.h"

namespace {
constinit CComModuleVirtLocking g_module;
}  // namespace

CComModuleVirtLocking& boModule() { return g_module; }

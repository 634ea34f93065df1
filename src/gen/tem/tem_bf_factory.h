// The choice of the generated structure class for a new boot-function instance: by the
// structure class id of its boot-function type (the type's symbol id). The ids of the
// structures without a class of their own give a plain CBfBootFktInst; any other id too,
// after the trace "No class for ID(%i, %i)".
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "bo/bf/bf_boot_fkt_typ_cont.h"
#include "gen/tem/tem_bf_ident.h"
#include "gen/tem/tem_bf_input.h"
#include "gen/tem/tem_bf_limits.h"
#include "gen/tem/tem_bf_output.h"
#include "gen/tem/tem_bf_root.h"
#include "gen/tem/tem_bf_tree.h"

// The 33 structure classes, and the structures that have no class of their own.
using TemGeneratedClassIds =
    std::integer_sequence<int, 27, 30, 41, 52, 61, 69, 72, 80, 90, 93, 99, 105, 114, 125, 132, 143, 146, 155, 163, 172,
                          176, 180, 184, 186, 193, 196, 206, 212, 217, 228, 237, 241, 264>;
using TemPlainClassIds = std::integer_sequence<int, 13, 17, 58, 66, 138, 152, 202, 255>;

template <int... Ns>
constexpr bool temContains(int id, std::integer_sequence<int, Ns...> /*ids*/) {
  return ((id == Ns) || ...);
}

// A new instance of the class of the type's id; null when allocation fails. `found` tells
// whether the id has a generated class.
template <class V, int... Ns>
std::unique_ptr<CBfBootFktInst> temMakeGenerated(int classId, const CBfInstID& id, CBfBootFktTyp* type,
                                                 CBfBootFktInstCont& cont, bool& found,
                                                 std::integer_sequence<int, Ns...> /*ids*/) {
  std::unique_ptr<CBfBootFktInst> made;
  const auto make = [&]<int N>() {
    found = true;
    made.reset(new (std::nothrow) CTemBfInstN<V, N>(id, type, &cont, cont.symbTable(), &cont.constants()));
  };
  (void)((classId == Ns ? (make.template operator()<Ns>(), true) : false) || ...);
  return made;
}

// What the version's container makes for id: the generated class of its type's structure
// class id (null when allocation fails; `kind` kTemGenerated), or nothing, with `kind` telling
// whether the id is a structure without a class of its own (kTemPlain) or unknown (kTemUnknown).
enum TemClassKind { kTemGenerated, kTemPlain, kTemUnknown };

template <class V>
std::unique_ptr<CBfBootFktInst> createTemBfInst(CBfBootFktInstCont& cont, const CBfInstID& id, TemClassKind& kind) {
  kind = kTemPlain;
  CBfBootFktTyp* type = cont.types() == nullptr ? nullptr : cont.types()->bfTypeOf(id.getSID());
  if (type == nullptr) return nullptr;
  const int classId = static_cast<int>(type->getSID().value());
  bool found = false;
  std::unique_ptr<CBfBootFktInst> made = temMakeGenerated<V>(classId, id, type, cont, found, TemGeneratedClassIds{});
  kind = found ? kTemGenerated : temContains(classId, TemPlainClassIds{}) ? kTemPlain : kTemUnknown;
  return made;
}

// The id table of the generated structure classes: which structure class ids have a generated
// class (CTemBfInstN<V, N>), which are structures without a class of their own, and the making
// of the generated class of an id. Every other id is unknown to the controller.
#pragma once

#include <array>
#include <memory>
#include <new>
#include <utility>

#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "gen/tem/tem_bf_ident.h"
#include "gen/tem/tem_bf_input.h"
#include "gen/tem/tem_bf_limits.h"
#include "gen/tem/tem_bf_output.h"
#include "gen/tem/tem_bf_root.h"
#include "gen/tem/tem_bf_tree.h"

// The structure classes with a generated class, one id a line.
inline constexpr std::array TemGeneratedClassIds{
    27,
    30,
    41,
    52,
    61,
    69,
    72,
    80,
    90,
    93,
    99,
    105,
    114,
    125,
    132,
    143,
    146,
    155,
    163,
    172,
    176,
    180,
    184,
    186,
    193,
    196,
    206,
    212,
    217,
    228,
    237,
    241,
    264,
};

// The structures without a class of their own: the container's plain CBfBootFktInst.
inline constexpr std::array TemPlainClassIds{
    13,
    17,
    58,
    66,
    138,
    152,
    202,
    255,
};

template <size_t Count>
constexpr bool temListed(int classId, const std::array<int, Count>& ids) {
  for (int id : ids) {
    if (id == classId) return true;
  }
  return false;
}

inline constexpr bool temHasGeneratedClass(int classId) { return temListed(classId, TemGeneratedClassIds); }
inline constexpr bool temIsPlainStructure(int classId) { return temListed(classId, TemPlainClassIds); }

// A new object of the generated class of classId (one of TemGeneratedClassIds) for the
// instance id of type in cont; null when it cannot be allocated or classId has no class.
template <class V>
std::unique_ptr<CBfBootFktInst> temMakeGenerated(int classId, const CBfInstID& id, CBfBootFktTyp* type,
                                                 CBfBootFktInstCont& cont) {
  std::unique_ptr<CBfBootFktInst> made;
  const auto makeIfListed = [&]<size_t I>() {
    constexpr int kId = TemGeneratedClassIds[I];
    if (classId != kId) return false;
    made.reset(new (std::nothrow) CTemBfInstN<V, kId>(id, type, &cont, cont.symbTable(), &cont.constants()));
    return true;
  };
  [&]<size_t... Is>(std::index_sequence<Is...>) {
    (void)(makeIfListed.template operator()<Is>() || ...);
  }(std::make_index_sequence<TemGeneratedClassIds.size()>{});
  return made;
}

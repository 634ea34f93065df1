// The root of a controller's configuration tree (264): which of its seven sub-structures exist
// follows the configuration number (1 and 2 all, 4 all but "identification", any other none).
// check and checkEx run the plausibility and I/O address checks of the whole tree (tem_check.h).
#pragma once

#include <array>

#include "gen/tem/tem_bf_general.h"
#include "gen/tem/tem_check.h"

template <class V>
class CTemBfInstN<V, 264> : public CTemBfInst<V> {
 public:
  using CTemBfInst<V>::CTemBfInst;

  void onConstruct() override {
    temGuarded(V::kTag, 264, "onConstruct", [this] {
      const LONG cfg = this->configuration();
      for (const char* part : kParts) {
        if (!wanted(cfg, part)) continue;
        if (!this->create(part)) return;
      }
    });
  }
  void onCfgChanged() override {
    temGuarded(V::kTag, 264, "onCfgChanged", [this] {
      const LONG cfg = this->configuration();
      for (const char* part : kParts) {
        if (!(wanted(cfg, part) ? this->ensure(part) : this->drop(part))) return;
      }
    });
  }
  void check(CmMessageHandler* handler) override {
    temGuarded(V::kTag, 264, "check", [this, handler] { temPlausibilityCheck(temCheckVersion<V>(), *this, handler); });
  }
  void checkEx(CmMessageHandler* handler) override {
    temGuarded(V::kTag, 264, "checkEx", [this, handler] { temIOAddressCheck(temCheckVersion<V>(), *this, handler); });
  }

 private:
  static constexpr const char* kIdentification = "identification";
  static constexpr std::array<const char*, 7> kParts{"generalParameter", "input",  "controller", kIdentification,
                                                     "output",           "limits", "execution"};

  static bool wanted(LONG cfg, const char* part) {
    if (cfg == kTemCfgOneLoop || cfg == kTemCfgSecondary) return true;
    return cfg == kTemCfgNoIdentification && part != kIdentification;
  }
};

#include "platform/platform_state.h"

namespace kovra {

namespace {

// Holds the state without ever destroying it: a union member is torn down only by hand.
union Holder {
  PlatformState State;
  Holder() : State() {}
  ~Holder() {}
};

Holder Held;

}  // namespace

PlatformState& Platform = Held.State;

}  // namespace kovra

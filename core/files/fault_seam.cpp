// The fault seam that every file call of both systems asks first.
#include "core/files/system.h"

#include <utility>

namespace core::sys {
namespace {

FaultHook faultHook;

} // namespace

void SetFaultHook(FaultHook hook) {
    faultHook = std::move(hook);
}

Injected AskFaultSeam(const Entered& entered) {
    return faultHook ? faultHook(entered) : Injected::None;
}

} // namespace core::sys

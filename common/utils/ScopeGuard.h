#pragma once
// hqz::ScopeGuard: runs its action when it goes out of scope. There is no way to dismiss it. The action
// must not throw (it runs inside a destructor); an empty action ends the program as any throwing
// destructor would.

#include "common/utils/InplaceFunction.h"

namespace hqz {

class ScopeGuard
{
public:
    explicit ScopeGuard(InplaceFunction onExit) : action(std::move(onExit)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    ~ScopeGuard()
    {
        action();
        action.reset();
    }

private:
    InplaceFunction action;
};

} // namespace hqz

// The framework's own static objects, which every plug-in DLL defines once, after its
// property and command registrations, in the same translation unit:
//
//     static PropertyRegistration name(u"Plugin_Name", u"...");      // four identity properties
//     ...
//     static CommandRegistration getInfoDescription(u"getInfo", ...); // per command: description,
//     static HandlerRegistration getInfoHandler(u"getInfo", ...);     // then handler
//     ...
//     static FrameworkStatics framework;                             // host channel, thread registry
//
// Within one translation unit static objects are constructed in definition order and
// destroyed in reverse, which is exactly the library's start-up and shut-down order; across
// translation units the order would be unspecified. That unit is compiled into the DLL
// itself, not into a static library, so the linker cannot drop it.
#pragma once

#include "messaging/host_channel.h"
#include "registries/instances.h"
#include "registries/thread_registry.h"

// At unload the static objects go in reverse order, so these go before the registrations,
// which destroy the instances still loaded. The instances are retired first: from then on
// no poll of theirs queues anything, so nothing of a plug-in's own threads reaches the
// channel once its shutdown has begun (docs/lifetime.md, "The teardown's order").
struct FrameworkStatics {
    FrameworkStatics() = default;
    ~FrameworkStatics() { retireLoadedInstances(); }
    FrameworkStatics(const FrameworkStatics&) = delete;
    FrameworkStatics& operator=(const FrameworkStatics&) = delete;

    HostChannel hostChannel;
    ThreadRegistry threadRegistry;
};

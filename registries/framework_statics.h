// The framework's own static objects, which every plug-in DLL defines once, after its property
// and command registrations, in one translation unit compiled into the DLL itself, where the
// linker cannot drop it (joystick/joystick_module.cpp): there they are built in definition
// order and destroyed in reverse, the library's start-up and shut-down order
// (docs/lifetime.md, "The teardown's order").
#pragma once

#include "messaging/host_channel.h"
#include "registries/instances.h"
#include "registries/thread_registry.h"

// Goes before the registrations, which destroy the instances still loaded; it retires them
// first, so that nothing of theirs reaches the channel once its shutdown has begun.
struct FrameworkStatics {
    FrameworkStatics() = default;
    ~FrameworkStatics() { retireLoadedInstances(); }
    FrameworkStatics(const FrameworkStatics&) = delete;
    FrameworkStatics& operator=(const FrameworkStatics&) = delete;

    HostChannel hostChannel;
    ThreadRegistry threadRegistry;
};

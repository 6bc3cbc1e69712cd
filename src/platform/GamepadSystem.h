#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/GamepadDevice.h"

// The gamepad library as the gamepad manager uses it.
//
// Threads: Init, EnumDevices and Shutdown run on the thread that creates and
// destroys the manager. BeginPass, EnumNewDevices and Sleeping run on the
// poll thread.
// SetUp and DeviceId run on both: on the creating thread during the start-up
// enumeration, on the poll thread for a pad plugged in later. The two never
// overlap: the poll thread starts after the enumeration and has ended before
// Shutdown.
//
// The order is: Init; EnumDevices and SetUp (any number); then, per poll
// pass, BeginPass, EnumNewDevices and SetUp, and Sleeping before each sleep
// between passes (the first one before the first pass); Shutdown, which is called once
// and only when Init succeeded, after every device set up through this
// object has been destroyed.
class IGamepadSystem {
public:
    // Called once per attached gamepad, in the library's order, with its
    // index for SetUp and its display name; returns false to end the
    // enumeration there.
    using EnumCallback = std::function<bool(int index, const char* name)>;

    virtual ~IGamepadSystem() = default;

    // Starts the library; false when it cannot be started.
    virtual bool Init() = 0;
    // Calls `callback` for each gamepad attached now, on the calling thread,
    // before returning. False when the list of gamepads cannot be had; it
    // then fails before the first callback.
    virtual bool EnumDevices(const EnumCallback& callback) = 0;
    // Opens the gamepad at `index`, sets its X and Y axes to -1000..+1000 and
    // acquires it. Null when any of that fails (nothing stays open then).
    virtual std::unique_ptr<IGamepadDevice> SetUp(int index) = 0;
    // Stops the library.
    virtual void Shutdown() = 0;
    // Called by the poll thread once per pass, before the pads are polled: a
    // library that reads all its pads at once does it here, once, instead of
    // in every pad's Poll. It also notices pads plugged in or unplugged.
    virtual void BeginPass() = 0;
    // Told by the poll thread, right before it sleeps between two passes, how
    // long it means to sleep. SDL has no use for it; the fake library records
    // it, so that a test sees how often the thread wakes without timing it.
    virtual void Sleeping(std::chrono::milliseconds interval) { (void)interval; }
    // Like EnumDevices, for the pads plugged in since they were last offered:
    // each attached pad is offered once, by EnumDevices or here, with its
    // index as of now. A library without hot-plug support offers nothing
    // and returns true.
    virtual bool EnumNewDevices(const EnumCallback& callback) = 0;
    // What identifies the pad at `index` across unplugging and plugging in
    // again (a model, not one pad: two identical pads share it). Empty when
    // the library cannot tell.
    virtual std::string DeviceId(int index) = 0;
};

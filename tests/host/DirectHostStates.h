#pragma once

// States of the plug-in made and restored through the direct host (tools/vst3).

#include "tools/vst3/Vst3Module.h"
#include "tools/vst3/Vst3Plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corva::test
{

/** Two sets of normalised values, by the plug-in's own parameter ids, that differ
    from the defaults and from each other in every entry. */
inline constexpr std::pair<const char*, double> someValues[] = {{"mix", 0.25}, {"fbc", 0.6}, {"damp", 0.9}, {"gain", 0.1}, {"duration", 0.3}, {"shape", 0.7}};
inline constexpr std::pair<const char*, double> otherValues[] = {{"mix", 0.75}, {"fbc", 0.2}, {"damp", 0.05}, {"gain", 0.8}, {"duration", 0.9}, {"shape", 0.2}};

/** The name of a host that holds a lock of its own (a HostLock) around a state load,
    setState and setComponentState, which its restartComponent takes again, as the
    hosts that give this name do. The plug-in tells such a host of restored values
    only after the load has returned.
*/
inline constexpr const char* hostThatLocksAroundLoads = "Ardour";

/** A lock that a host holds around its calls into the plug-in and that its component
    handler takes too, as a host guards its own state. It is not recursive: a thread
    that takes it while holding it waits for good, as on the host's own mutex (a
    watchdog turns that wait into a failure).
*/
class HostLock
{
public:
    void lock()
    {
        std::unique_lock<std::mutex> guard (mutex);
        released.wait (guard, [this]
                       { return !isHeld; });
        isHeld = true;
    }

    void unlock()
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            isHeld = false;
        }

        released.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    bool isHeld = false;
};

/** Gives a started plug-in the values through one process call, as a host's
    automation does, and returns the component's state that follows. Empty when a
    step fails.
*/
template <typename Values>
std::vector<std::uint8_t> makeState (vst3::Vst3Plugin& plugin, const Values& values)
{
    auto changes = vst3::ComPtr<vst3::ParameterChanges>::adopt (new vst3::ParameterChanges());

    for (const auto& [id, value] : values)
        changes->add (vst3::Vst3Plugin::parameterIdFor (id), 0, value);

    std::vector<float> left (64), right (64);

    if (plugin.processStereo (left.data(), right.data(), 64, changes.get()) != Steinberg::kResultTrue)
        return {};

    return plugin.getState();
}

/** The component state that a new instance of the module's plug-in, started at
    48 kHz, holds after it was given the values (as makeState does). Empty, with a
    failure added, when a step fails.
*/
template <typename Values>
std::vector<std::uint8_t> makeStateOfANewInstance (const vst3::Vst3Module& module, const Values& values)
{
    std::string error;
    const auto plugin = vst3::Vst3Plugin::create (module, error);

    if (plugin == nullptr || plugin->start (48000.0, 64) != Steinberg::kResultOk)
    {
        ADD_FAILURE() << "no started instance to make a state with " << error;
        return {};
    }

    return makeState (*plugin, values);
}

/** Restores first on one thread and then, once it has returned, second on another,
    as two parts of a host that take turns do; returns when both threads have ended.
*/
inline void restoreInTurn (vst3::Vst3Plugin& plugin, const std::vector<std::uint8_t>& first,
                           const std::vector<std::uint8_t>& second)
{
    for (const auto* state : {&first, &second})
        std::thread ([&plugin, state]
                     { EXPECT_EQ (plugin.setState (*state), Steinberg::kResultTrue); })
            .join();
}

/** Restores first and second on two threads released together, rounds times over,
    and returns when both threads have ended. Each round's two calls start as close
    together as the threads allow, so that they overlap inside the plug-in.
*/
inline void restoreTwoAtOnce (vst3::Vst3Plugin& plugin, const std::vector<std::uint8_t>& first,
                              const std::vector<std::uint8_t>& second, int rounds)
{
    for (int round = 0; round < rounds; ++round)
    {
        std::atomic<int> numReady{0};
        std::atomic<bool> go{false};

        const auto restore = [&] (const std::vector<std::uint8_t>& state)
        {
            ++numReady;

            while (!go.load())
                std::this_thread::yield();

            EXPECT_EQ (plugin.setState (state), Steinberg::kResultTrue);
        };

        std::thread one (restore, std::cref (first));
        std::thread two (restore, std::cref (second));

        while (numReady.load() < 2)
            std::this_thread::yield();

        go = true;
        one.join();
        two.join();
    }
}

} // namespace corva::test

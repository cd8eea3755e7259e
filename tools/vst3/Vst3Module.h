#pragma once

#include "tools/vst3/HostObjects.h"

#include <memory>
#include <string>

namespace corva::vst3
{

/**
    A VST3 module opened from its bundle as a host opens it: the shared library is
    loaded, its entry function called, and its factory fetched. Destroying it releases
    the factory, calls the exit function and unloads the library; every instance made
    from it must be gone by then.

    The factory may be used from any thread; whether the module copes with that is
    what the tests look at.
*/
class Vst3Module
{
public:
    /** Opens the module of a .vst3 bundle (Contents/<arch>-linux/<name>.so on Linux).
        Returns nullptr and fills errorMessage when it cannot.
    */
    static std::unique_ptr<Vst3Module> open (const std::string& bundlePath, std::string& errorMessage);

    ~Vst3Module();

    Steinberg::IPluginFactory& getFactory() const noexcept { return *factory.get(); }

    /** Finds the first class of the given category (kVstAudioEffectClass for the
        audio component); false when the factory has none.
    */
    bool findClass (const char* category, Steinberg::TUID classId) const;

    /** The shared library inside a bundle folder, for this platform. */
    static std::string getLibraryPath (const std::string& bundlePath);

private:
    Vst3Module() = default;

    void* library = nullptr;
    bool entered = false;
    ComPtr<Steinberg::IPluginFactory> factory;
};

} // namespace corva::vst3

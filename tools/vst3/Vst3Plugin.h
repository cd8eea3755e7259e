#pragma once

#include "tools/vst3/HostMessage.h"
#include "tools/vst3/HostObjects.h"
#include "tools/vst3/Vst3Module.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corva::vst3
{

/**
    One plug-in instance driven directly through its VST3 interfaces: the audio
    component and its edit controller, created from the module's factory, initialised
    and connected to each other (directly, unless asked otherwise), with a
    ComponentHandler that records the controller's edits.

    Nothing here serialises or checks calls: each function passes straight on to the
    plug-in, on the calling thread. Destroying the instance stops processing,
    deactivates it, disconnects and terminates both parts.
*/
class Vst3Plugin
{
public:
    /** How the component and the controller are connected to each other. */
    enum class Connection
    {
        direct,      /**< each is given the other's connection point */
        throughHost, /**< each is given a proxy of the host's, which passes messages on */
        none         /**< not connected (yet) */
    };

    /** Creates an instance of the module's first audio effect class, connected as
        asked, whose host gives the name hostName when the plug-in asks for it.
        Returns nullptr and fills errorMessage when a step fails. The module must
        outlive it.
    */
    static std::unique_ptr<Vst3Plugin> create (const Vst3Module&, std::string& errorMessage,
                                               Connection = Connection::direct,
                                               const std::string& hostName = HostApplication::defaultName);

    ~Vst3Plugin();

    Steinberg::Vst::IComponent& getComponent() const noexcept { return *component.get(); }
    Steinberg::Vst::IAudioProcessor& getProcessor() const noexcept { return *processor.get(); }
    Steinberg::Vst::IEditController& getController() const noexcept { return *controller.get(); }
    ComponentHandler& getHandler() const noexcept { return *handler.get(); }

    /** The component's and the controller's own connection points; null where a part
        has none.
    */
    Steinberg::Vst::IConnectionPoint* getComponentConnection() const noexcept { return componentConnection.get(); }
    Steinberg::Vst::IConnectionPoint* getControllerConnection() const noexcept { return controllerConnection.get(); }

    /** Connects the component and the controller of an instance created with
        Connection::none; does nothing once they are connected.
    */
    void connect (Connection);

    /** The messages that the host's proxy passed on to the component, in the order
        they came (Connection::throughHost).
    */
    std::vector<ComPtr<Steinberg::Vst::IMessage>> getMessagesToComponent() const;

    //==============================================================================
    /** Asks for a main input of the given channel count (1 or 2) and a stereo output. */
    Steinberg::tresult setBuses (int numInputChannels);

    /** Activates the main audio input and output bus, as hosts do before they start
        processing (the plug-in neither reads nor writes the buffers of a bus that is
        not active). Call it while the instance is not active. Returns the first result
        that is not kResultOk or kResultTrue, or kResultOk.
    */
    Steinberg::tresult activateMainBuses();

    /** setupProcessing, setActive (true) and setProcessing (true), as a host starts
        playback. Returns the first result that is not kResultOk or kResultTrue, or
        kResultOk.
    */
    Steinberg::tresult start (double sampleRate, Steinberg::int32 maxBlockSize,
                              Steinberg::int32 sampleSize = Steinberg::Vst::kSample32);

    /** setProcessing (false) and setActive (false), when started. */
    void stop();

    /** Processes one block of 32-bit samples in place on two channels, given as the
        input and the output bus's buffers (the input bus has as many channels as set
        with setBuses). changes may be null; so may outputChanges, which receives the
        parameter changes that the plug-in reports to the host.
    */
    Steinberg::tresult processStereo (float* left, float* right, Steinberg::int32 numSamples,
                                      Steinberg::Vst::IParameterChanges* changes = nullptr,
                                      Steinberg::Vst::IParameterChanges* outputChanges = nullptr);

    /** Hands a process call built by the caller to the plug-in exactly as it is, for
        calls of shapes that processStereo does not make (other sample sizes, counts
        or bus arrays).
    */
    Steinberg::tresult process (Steinberg::Vst::ProcessData& data);

    //==============================================================================
    /** The component's state as getState writes it; empty when getState fails. */
    std::vector<std::uint8_t> getState();

    /** Hands the component exactly these bytes through a stream with the given
        behaviour and returns what setState returns.
    */
    Steinberg::tresult setState (const std::vector<std::uint8_t>& bytes, MemoryStream::Options = {});

    /** Restores a state as a host loads a project: the component's setState, then the
        controller's setComponentState with the same bytes. Returns what the
        component's setState returned when it failed, else kResultOk.
    */
    Steinberg::tresult loadState (const std::vector<std::uint8_t>& bytes);

    //==============================================================================
    /** The VST3 parameter id that the framework's client layer gives a parameter of
        the plug-in's own id ("mix").
    */
    static Steinberg::Vst::ParamID parameterIdFor (const std::string& parameterId);

    /** The VST3 parameter id of the bypass parameter that the framework's client layer
        adds, 'byps'.
    */
    static constexpr Steinberg::Vst::ParamID bypassParameterId = 0x62797073;

    /** The controller's normalised value of a parameter. */
    double getParameter (Steinberg::Vst::ParamID id) const;

private:
    Vst3Plugin() = default;

    ComPtr<HostApplication> hostApplication;
    ComPtr<ComponentHandler> handler;
    ComPtr<Steinberg::Vst::IComponent> component;
    ComPtr<Steinberg::Vst::IAudioProcessor> processor;
    ComPtr<Steinberg::Vst::IEditController> controller;
    ComPtr<Steinberg::Vst::IConnectionPoint> componentConnection, controllerConnection;
    ComPtr<ConnectionProxy> toComponent, toController;
    Connection connection = Connection::none;
    bool componentInitialised = false, controllerInitialised = false;
    bool isActive = false, isProcessing = false;
    int numInputChannels = 2;
};

} // namespace corva::vst3

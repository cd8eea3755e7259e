/*
 * Builds a component and controller pair from a module's factory and drives it through bus setup,
 * processing and state transfer. Creation records each completed stage in flags and pointers,
 * which the destructor reads to take down a full or partly built instance in the right order.
 * Buses are set and activated first, then processing is started, and blocks are passed in until it
 * is stopped. The input channel count accepted during bus setup is remembered and shapes each
 * later stereo block.
 */
#include "tools/vst3/Vst3Plugin.h"

#include <cstring>

namespace corva::vst3
{

using namespace Steinberg;

namespace
{
bool succeeded (tresult result)
{
    return result == kResultOk || result == kResultTrue;
}
} // namespace

// Each early return destroys the partly built plugin, and the destructor then terminates only the
// parts whose initialised flag is set. Errors are reported through errorMessage, which is left
// untouched on success.
std::unique_ptr<Vst3Plugin> Vst3Plugin::create (const Vst3Module& module, std::string& errorMessage, Connection connection,
                                                const std::string& hostName)
{
    std::unique_ptr<Vst3Plugin> plugin (new Vst3Plugin());
    auto& factory = module.getFactory();

    plugin->hostApplication = ComPtr<HostApplication>::adopt (new HostApplication (hostName));
    plugin->handler = ComPtr<ComponentHandler>::adopt (new ComponentHandler());

    TUID componentClass{};

    if (!module.findClass (kVstAudioEffectClass, componentClass))
    {
        errorMessage = "the factory offers no audio effect class";
        return nullptr;
    }

    void* made = nullptr;

    if (factory.createInstance (componentClass, Vst::IComponent::iid.toTUID(), &made) != kResultOk || made == nullptr)
    {
        errorMessage = "the factory made no component";
        return nullptr;
    }

    plugin->component = ComPtr<Vst::IComponent>::adopt (static_cast<Vst::IComponent*> (made));

    if (!succeeded (plugin->component->initialize (plugin->hostApplication.get())))
    {
        errorMessage = "the component did not initialise";
        return nullptr;
    }

    plugin->componentInitialised = true;
    // The processor is another interface of the same component object, so it is queried rather
    // than created.
    plugin->processor = ComPtr<Vst::IAudioProcessor>::query (plugin->component.get());

    if (!plugin->processor)
    {
        errorMessage = "the component has no audio processor interface";
        return nullptr;
    }

    TUID controllerClass{};
    // Cleared so that the component's pointer from the first createInstance cannot pass for a
    // controller if the second call leaves made unwritten.
    made = nullptr;

    // The controller must be a class of its own: a component that names no controller class is
    // turned down here, even if it implements the controller interface itself.
    if (!succeeded (plugin->component->getControllerClassId (controllerClass)) || factory.createInstance (controllerClass, Vst::IEditController::iid.toTUID(), &made) != kResultOk || made == nullptr)
    {
        errorMessage = "the factory made no edit controller";
        return nullptr;
    }

    plugin->controller = ComPtr<Vst::IEditController>::adopt (static_cast<Vst::IEditController*> (made));

    if (!succeeded (plugin->controller->initialize (plugin->hostApplication.get())))
    {
        errorMessage = "the edit controller did not initialise";
        return nullptr;
    }

    plugin->controllerInitialised = true;
    plugin->componentConnection = ComPtr<Vst::IConnectionPoint>::query (plugin->component.get());
    plugin->controllerConnection = ComPtr<Vst::IConnectionPoint>::query (plugin->controller.get());
    // Does nothing when either part lacks a connection point; creation still succeeds then, and
    // connection stays none.
    plugin->connect (connection);
    plugin->controller->setComponentHandler (plugin->handler.get());
    return plugin;
}

void Vst3Plugin::connect (Connection newConnection)
{
    // Returning before connection is set matters to the destructor, which disconnects by that
    // value and would otherwise dereference a null connection point.
    if (connection != Connection::none || newConnection == Connection::none || !componentConnection || !controllerConnection)
        return;

    connection = newConnection;

    if (connection == Connection::direct)
    {
        componentConnection->connect (controllerConnection.get());
        controllerConnection->connect (componentConnection.get());
        return;
    }

    // Each part gets the host's proxy for the other. The component is connected
    // first, as hosts do, so that it is ready for what the controller sends.
    toComponent = ComPtr<ConnectionProxy>::adopt (new ConnectionProxy (componentConnection.get()));
    // The names tell where messages end up: toController wraps the controller's point and is
    // therefore handed to the component, and the other way round.
    toController = ComPtr<ConnectionProxy>::adopt (new ConnectionProxy (controllerConnection.get()));
    componentConnection->connect (toController.get());
    controllerConnection->connect (toComponent.get());
}

std::vector<ComPtr<Vst::IMessage>> Vst3Plugin::getMessagesToComponent() const
{
    return toComponent ? toComponent->getMessagesPassed() : std::vector<ComPtr<Vst::IMessage>>{};
}

// Undoes creation in reverse: processing ends first, then the parts are disconnected, then
// terminated, controller before component. On an instance that creation gave up on, processor or
// controller may be null, and the flags and checks keep those from being called.
Vst3Plugin::~Vst3Plugin()
{
    stop();

    if (connection == Connection::direct)
    {
        componentConnection->disconnect (controllerConnection.get());
        controllerConnection->disconnect (componentConnection.get());
    }
    else if (connection == Connection::throughHost)
    {
        componentConnection->disconnect (toController.get());
        controllerConnection->disconnect (toComponent.get());
    }

    // The controller drops the handler while it is still initialised, so that it reports no
    // further edits during terminate.
    if (controller)
        controller->setComponentHandler (nullptr);

    if (controllerInitialised)
        controller->terminate();

    if (componentInitialised)
        component->terminate();

    // The host application and the handler are not reset here: as members they go after this body,
    // so they outlive the plug-in's references to them.
    toComponent.reset();
    toController.reset();
    componentConnection.reset();
    controllerConnection.reset();
    controller.reset();
    processor.reset();
    component.reset();
}

//==============================================================================
tresult Vst3Plugin::setBuses (int numInputs)
{
    // Any count other than 1 asks for stereo.
    Vst::SpeakerArrangement input = numInputs == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
    Vst::SpeakerArrangement output = Vst::SpeakerArr::kStereo;
    const auto result = processor->setBusArrangements (&input, 1, &output, 1);

    // A refused arrangement keeps the earlier count, so processStereo goes on describing the input
    // that was last accepted.
    if (succeeded (result))
        numInputChannels = numInputs;

    return result;
}

tresult Vst3Plugin::activateMainBuses()
{
    // Input comes first, and a failure there returns before the output bus is tried.
    for (const auto direction : {Vst::kInput, Vst::kOutput})
        if (const auto result = component->activateBus (Vst::kAudio, direction, 0, true); !succeeded (result))
            return result;

    return kResultOk;
}

tresult Vst3Plugin::start (double sampleRate, int32 maxBlockSize, int32 sampleSize)
{
    Vst::ProcessSetup setup{};
    setup.processMode = Vst::kRealtime;
    setup.symbolicSampleSize = sampleSize;
    setup.maxSamplesPerBlock = maxBlockSize;
    setup.sampleRate = sampleRate;

    // VST3 wants the setup while the component is inactive, so this comes before setActive.
    if (const auto result = processor->setupProcessing (setup); !succeeded (result))
        return result;

    if (const auto result = component->setActive (true); !succeeded (result))
        return result;

    // Recorded at once, so that if setProcessing fails below, stop still deactivates the
    // component.
    isActive = true;

    if (const auto result = processor->setProcessing (true); !succeeded (result))
        return result;

    isProcessing = true;
    return kResultOk;
}

void Vst3Plugin::stop()
{
    // Runs in the opposite order to start. Clearing both flags makes a repeated call harmless,
    // such as an explicit stop followed by the destructor's.
    if (isProcessing)
        processor->setProcessing (false);

    if (isActive)
        component->setActive (false);

    isProcessing = isActive = false;
}

tresult Vst3Plugin::processStereo (float* left, float* right, int32 numSamples, Vst::IParameterChanges* changes,
                                   Vst::IParameterChanges* outputChanges)
{
    // Input and output share this array, so the plug-in overwrites the samples it reads. With a
    // mono input only left is read, while both channels still receive output.
    float* channels[] = {left, right};

    Vst::AudioBusBuffers input{};
    input.numChannels = numInputChannels;
    input.channelBuffers32 = channels;

    Vst::AudioBusBuffers output{};
    output.numChannels = 2;
    output.channelBuffers32 = channels;

    // ProcessData's constructor clears the fields not set below, so the plug-in sees no events and
    // no process context.
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    data.inputParameterChanges = changes;
    data.outputParameterChanges = outputChanges;
    return processor->process (data);
}

tresult Vst3Plugin::process (Vst::ProcessData& data)
{
    return processor->process (data);
}

//==============================================================================
std::vector<std::uint8_t> Vst3Plugin::getState()
{
    auto stream = ComPtr<MemoryStream>::adopt (new MemoryStream());

    if (component->getState (stream.get()) != kResultOk)
        return {};

    return stream->getBytes();
}

tresult Vst3Plugin::setState (const std::vector<std::uint8_t>& bytes, MemoryStream::Options options)
{
    auto stream = ComPtr<MemoryStream>::adopt (new MemoryStream (bytes, options));
    return component->setState (stream.get());
}

tresult Vst3Plugin::loadState (const std::vector<std::uint8_t>& bytes)
{
    if (const auto result = setState (bytes); !succeeded (result))
        return result;

    // A controller that keeps nothing of the component's state may answer
    // kNotImplemented; hosts go on either way.
    auto stream = ComPtr<MemoryStream>::adopt (new MemoryStream (bytes, {}));
    // The controller gets a stream of its own, because the component has already read from the one
    // in setState and the controller must start at the first byte.
    controller->setComponentState (stream.get());
    return kResultOk;
}

//==============================================================================
Vst::ParamID Vst3Plugin::parameterIdFor (const std::string& parameterId)
{
    // The client layer hashes the id's characters as the framework's strings do
    // (h = 31 h + c over the code points) and keeps 31 bits, so that hosts which
    // read ids as signed numbers see positive ones. The ids are ASCII.
    uint32 hash = 0;

    // The cast keeps the added value non-negative where char is signed, and the unsigned hash
    // simply wraps on overflow. For "mix" it goes 109, then 31 * 109 + 105 = 3484, then 31 * 3484
    // + 120 = 108124.
    for (const auto c : parameterId)
        hash = 31u * hash + static_cast<unsigned char> (c);

    // Clears only the top bit, so a small hash such as 108124 comes out unchanged. An empty id
    // gives 0.
    return hash & 0x7fffffffu;
}

double Vst3Plugin::getParameter (Vst::ParamID id) const
{
    return controller->getParamNormalized (id);
}

} // namespace corva::vst3

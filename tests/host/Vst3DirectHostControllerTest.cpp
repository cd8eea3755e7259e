// The built bundle's edit controller and the connection between its two parts,
// driven through their VST3 interfaces directly: calls with indices, texts and
// values that a host may pass, and messages that anyone can send.

#include "tests/host/DirectHost.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Steinberg;
using corva::test::DirectHostTest;
namespace vst3 = corva::vst3;
using Connection = vst3::Vst3Plugin::Connection;

namespace
{
using Vst3DirectHostController = DirectHostTest;

// The id of the message, and of its integer attribute, in which a controller that
// is connected through the host sends its component its own address.
constexpr const char* controllerAddressId = "JuceVST3EditController";

// The count sizes the list and each index fills its own slot. A refused index only adds a failure
// and leaves its slot as value-initialised, so callers still get one entry for each parameter
// counted.
std::vector<Vst::ParameterInfo> getParameterInfos (Vst::IEditController& controller)
{
    std::vector<Vst::ParameterInfo> infos (static_cast<std::size_t> (controller.getParameterCount()));

    for (std::size_t i = 0; i < infos.size(); ++i)
        EXPECT_EQ (controller.getParameterInfo (static_cast<int32> (i), infos[i]), kResultTrue);

    return infos;
}

// Continuous means a stepCount of 0. The bypass is left out by its flag, whatever step count it
// reports.
bool isFloatParameter (const Vst::ParameterInfo& info)
{
    return info.stepCount == 0 && (info.flags & Vst::ParameterInfo::kIsBypass) == 0;
}

/** A message as a host's connection hands it on, with the given id. */
vst3::ComPtr<vst3::HostMessage> makeMessage (const char* id, bool withAttributes = true)
{
    auto message = vst3::ComPtr<vst3::HostMessage>::adopt (new vst3::HostMessage (withAttributes));
    message->setMessageID (id);
    return message;
}

// Builds by hand the kind of message that getSentControllerAddress reads: one text is both the
// message's id and the key of its integer. The address travels as a plain number and is not
// dereferenced here, so a test may pass any value.
vst3::ComPtr<vst3::HostMessage> makeControllerAddressMessage (int64 address)
{
    auto message = makeMessage (controllerAddressId);
    message->getAttributes()->setInt (controllerAddressId, address);
    return message;
}

/** The address that a controller connected through the host sent its component. */
int64 getSentControllerAddress (const vst3::Vst3Plugin& plugin)
{
    const auto messages = plugin.getMessagesToComponent();
    int64 address = 0;

    // The order of the checks matters: front() needs a message to exist, and getInt needs
    // attributes. A fatal assertion can't be used in a function that returns a value, so a failure
    // is added and the address is still returned, 0 if nothing was read.
    if (messages.size() != 1 || messages.front()->getAttributes() == nullptr || messages.front()->getAttributes()->getInt (controllerAddressId, address) != kResultOk)
        ADD_FAILURE() << "the controller sent no address";

    return address;
}
} // namespace

//==============================================================================
TEST_F (Vst3DirectHostController, anIndexOutOfRangeHasNoParameterInfo)
{
    auto connected = createPlugin();
    auto unconnected = createPlugin (Connection::none);
    ASSERT_NE (connected, nullptr);
    ASSERT_NE (unconnected, nullptr);
    ASSERT_GT (connected->getController().getParameterCount(), 0);
    // With a count of 0 the indices below become 0 and 1 where the connected instance gets its own
    // count and count + 1, so even the first index is out of range here.
    ASSERT_EQ (unconnected->getController().getParameterCount(), 0) << "a controller learns its parameters when connected";

    for (auto* plugin : {connected.get(), unconnected.get()})
    {
        auto& controller = plugin->getController();
        const auto count = controller.getParameterCount();
        SCOPED_TRACE (std::to_string (count) + " parameters");

        for (const int32 index : {std::numeric_limits<int32>::min(), -1, count, count + 1, 1000, std::numeric_limits<int32>::max()})
        {
            SCOPED_TRACE ("index " + std::to_string (index));
            Vst::ParameterInfo info{};
            // A mark that a refused call must leave as it is.
            info.id = 12345;
            // Starts as the opposite of the expected result, so that a call that throws before it
            // returns one fails the check below as well.
            tresult result = kResultOk;
            EXPECT_NO_THROW (result = controller.getParameterInfo (index, info));
            EXPECT_EQ (result, kResultFalse);
            EXPECT_EQ (info.id, 12345u) << "the host's info was written";
        }

        // The valid indices still answer after the bad ones. For the unconnected instance this
        // loop has nothing to do.
        for (int32 index = 0; index < count; ++index)
        {
            Vst::ParameterInfo info{};
            EXPECT_EQ (controller.getParameterInfo (index, info), kResultTrue);
        }
    }
}

TEST_F (Vst3DirectHostController, aTextThatIsNotANumberGivesNoValueAndTextsOfValuesReadBack)
{
    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    auto& controller = plugin->getController();
    const auto infos = getParameterInfos (controller);
    // Without an exact count the checks of NaN texts could be skipped unnoticed, as they run for
    // these parameters alone. The number must change whenever the plug-in gains or loses a
    // continuous parameter.
    ASSERT_EQ (std::count_if (infos.begin(), infos.end(), isFloatParameter), 11);

    for (const auto& info : infos)
    {
        SCOPED_TRACE (vst3::toUtf8 (info.title));

        if (isFloatParameter (info))
        {
            for (const auto* text : {u"nan", u"NaN", u"-nan", u"nan%"})
            {
                // A copy, because the controller takes a pointer to writable text and a literal is
                // constant.
                std::u16string hostText (text);
                SCOPED_TRACE (vst3::toUtf8 (hostText.c_str()));
                // Lies inside the range, so an untouched value can be told from a NaN written over
                // it: every comparison with NaN is false, and the range check then fails.
                Vst::ParamValue value = 0.5;

                // Refused, or a value that the parameter can take.
                if (controller.getParamValueByString (info.id, hostText.data(), value) == kResultTrue)
                    EXPECT_TRUE (value >= 0.0 && value <= 1.0) << value;
                else
                    EXPECT_EQ (value, 0.5) << "a refusal wrote the host's value";
            }
        }

        // The texts of values still read back as values with the same texts.
        for (const auto normalised : {0.0, 0.25, 1.0})
        {
            // The trip goes from value to text to value to text. The two texts are compared and
            // not the values, since a text may show fewer digits than the value has, and a stepped
            // parameter may have no step at 0.25.
            Vst::String128 text{}, again{};
            // Outside the normalised range, so it can't pass for a value that was read.
            Vst::ParamValue value = -1.0;
            ASSERT_EQ (controller.getParamStringByValue (info.id, normalised, text), kResultTrue);
            SCOPED_TRACE (vst3::toUtf8 (text));
            ASSERT_EQ (controller.getParamValueByString (info.id, text, value), kResultTrue);
            ASSERT_EQ (controller.getParamStringByValue (info.id, value, again), kResultTrue);
            EXPECT_EQ (vst3::toUtf8 (again), vst3::toUtf8 (text));
        }
    }
}

TEST_F (Vst3DirectHostController, aValueThatIsNotANumberIsNotStored)
{
    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    auto& controller = plugin->getController();

    for (const auto& info : getParameterInfos (controller))
    {
        SCOPED_TRACE (vst3::toUtf8 (info.title));
        // For a stepped parameter 1.0 is the last step, whatever the number of steps; 0.75 might
        // fall between two.
        ASSERT_EQ (controller.setParamNormalized (info.id, info.stepCount > 0 ? 1.0 : 0.75), kResultTrue);
        // Read back and not assumed, so rounding in the controller doesn't matter to the
        // comparison below.
        const auto held = controller.getParamNormalized (info.id);

        for (const auto notANumber : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()})
        {
            // The result is left open: the controller may refuse the value or accept and drop it.
            // What counts is the value held afterwards, and a stored NaN would fail the comparison
            // because it equals nothing.
            controller.setParamNormalized (info.id, notANumber);
            EXPECT_EQ (controller.getParamNormalized (info.id), held);
        }
    }
}

//==============================================================================
TEST_F (Vst3DirectHostController, aTextMessageOfAnyUnitsIsHandledWithoutThrowing)
{
    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* controller = plugin->getControllerConnection();
    ASSERT_NE (controller, nullptr);

    // The lengths lie around 256 units. In the last case 254 letters and a pair make 256, with the
    // high surrogate at index 254 and the low one at 255, so a receiver that keeps 255 units and a
    // terminator ends on half a pair. The letter after an escape is x because a letter from a to f
    // would be read as part of the hex number.
    const struct
    {
        const char* what;
        std::u16string text;
    } cases[] = {
        {"a high surrogate at the end", u"abc\xD83D"},
        {"a high surrogate before a letter", u"\xD83Dx"},
        {"a low surrogate alone", u"\xDE00x"},
        {"a surrogate pair", u"\xD83D\xDE00"},
        {"255 units", std::u16string (255, u'a')},
        {"256 units", std::u16string (256, u'a')},
        {"300 units", std::u16string (300, u'a')},
        {"a pair split by the buffer's end", std::u16string (254, u'a') + u"\xD83D\xDE00"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto message = makeMessage ("TextMessage");
        ASSERT_EQ (message->getAttributes()->setString ("Text", c.text.c_str()), kResultOk);
        // Starts as a failure, so that a throw can't leave a passing result behind.
        tresult result = kResultFalse;
        EXPECT_NO_THROW (result = controller->notify (message.get()));
        EXPECT_EQ (result, kResultOk);
    }
}

TEST_F (Vst3DirectHostController, messagesWithoutAttributesAreIgnored)
{
    // Left unconnected so that these messages reach both parts before any connection is made, and
    // the connection afterwards can show whether they did harm.
    auto plugin = createPlugin (Connection::none);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (plugin->getComponentConnection(), nullptr);
    ASSERT_NE (plugin->getControllerConnection(), nullptr);

    for (const auto* id : {"TextMessage", controllerAddressId})
    {
        SCOPED_TRACE (id);
        // Both parts get both ids, also the one not meant for them. The results are not checked;
        // the test relies on the calls returning and on the connection below.
        plugin->getComponentConnection()->notify (makeMessage (id, false).get());
        plugin->getControllerConnection()->notify (makeMessage (id, false).get());
    }

    // The parts connect as they would have.
    plugin->connect (Connection::throughHost);
    // An unconnected controller has no parameters, so a count above 0 shows that the connection
    // was made.
    EXPECT_GT (plugin->getController().getParameterCount(), 0);
}

//==============================================================================
TEST_F (Vst3DirectHostController, theControllerConnectedThroughTheHostSharesItsComponentsProcessor)
{
    auto plugin = createPlugin (Connection::throughHost);
    // Connected without the host between its parts, this one gives the parameter count to compare
    // with and later takes the other's state.
    auto direct = createPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (direct, nullptr);

    const auto messages = plugin->getMessagesToComponent();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_STREQ (messages.front()->getMessageID(), controllerAddressId);
    EXPECT_NE (getSentControllerAddress (*plugin), 0);
    ASSERT_EQ (plugin->getController().getParameterCount(), direct->getController().getParameterCount());

    // A value set on the controller is the processor's, and so is in the component's state.
    const auto mix = vst3::Vst3Plugin::parameterIdFor ("mix");
    // Set on the controller but saved from the component: a controller with a processor of its own
    // would leave the saved mix as it was.
    ASSERT_EQ (plugin->getController().setParamNormalized (mix, 0.25), kResultTrue);
    ASSERT_EQ (direct->loadState (plugin->getState()), kResultOk);
    EXPECT_NEAR (direct->getParameter (mix), 0.25, 1.0e-6);
}

TEST_F (Vst3DirectHostController, anAddressThatNamesNoLiveControllerIsIgnored)
{
    // Each instance is made before the one whose controller is gone, so that no
    // controller of theirs can take up that controller's memory.
    std::vector<std::unique_ptr<vst3::Vst3Plugin>> unconnected;

    // One instance for each case below, as each is connected at the end and can't serve again. A
    // new case needs this number raised too.
    for (int i = 0; i < 5; ++i)
    {
        unconnected.push_back (createPlugin (Connection::none));
        ASSERT_NE (unconnected.back(), nullptr);
    }

    auto gone = createPlugin (Connection::throughHost);
    ASSERT_NE (gone, nullptr);
    // Read before the reset, since the message that holds it is reached through the plug-in. From
    // then on it is just a number.
    const auto goneAddress = getSentControllerAddress (*gone);
    gone.reset();

    const struct
    {
        const char* what;
        int64 address;
    } cases[] = {
        {"a made-up address", 0x4141414141},
        {"0", 0},
        {"1", 1},
        {"-1", -1},
        {"the address of a controller gone", goneAddress},
    };
    // Keeps the index into cases below within bounds when either list changes.
    ASSERT_EQ (std::size (cases), unconnected.size());

    for (std::size_t i = 0; i < unconnected.size(); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        auto& plugin = *unconnected[i];
        plugin.getComponentConnection()->notify (makeControllerAddressMessage (cases[i].address).get());

        // The component took nothing for its controller: its own one reaches it.
        plugin.connect (Connection::throughHost);
        // The parameters arrive only if the component accepts its real controller's address after
        // the false one.
        EXPECT_GT (plugin.getController().getParameterCount(), 0);
    }
}

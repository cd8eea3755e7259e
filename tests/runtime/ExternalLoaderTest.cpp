/*
 * Checks that an ExternalLoader passes its calls on to an object made by a separately loaded
 * module. Each test makes a loader by name, calls it as a host would, and looks into the module's
 * object to see what arrived. Where the module did not load, or lacks one entry point, the call
 * does nothing or answers zero or null, and buffers and records given by the caller keep their
 * contents. Loaders of the same name share one loaded module but own separate objects.
 */
#include "runtime/ExternalLoader.h"

#include "tests/runtime/modules/TestModuleBundles.h"
#include "tests/runtime/modules/TestModuleInstance.h"
#include "tests/support/AudioBlock.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace PRT;
using testmodule::builtModuleDirectory;
using testsupport::AudioBlock;

namespace
{

// The caller owns the loader through the returned holder; resetting it also releases the module
// object behind it.
HolderPtr<ExternalLoader> makeLoader (const char* name, const std::string& directory = builtModuleDirectory())
{
    return HolderPtr<ExternalLoader> (ExternalLoaderFactory (nullptr, name, directory.c_str()));
}

// The cast is unchecked and the result is dereferenced, so use this only with a loader whose
// module loaded and whose objects are testmodule::Instance.
testmodule::Instance& objectOf (const ExternalLoader& loader)
{
    return *static_cast<testmodule::Instance*> (loader.getInstance());
}

// Compares with a freshly made record, so it follows the defaults if they change. The two texts
// must be non-null, since strcmp reads them.
bool isUntouched (const ParameterInfo& info)
{
    const ParameterInfo fresh;
    return info.min == fresh.min && info.max == fresh.max && info.initialValue == fresh.initialValue && info.visible == fresh.visible && std::strcmp (info.displayName, "") == 0 && std::strcmp (info.unit, "") == 0;
}

} // namespace

TEST (ExternalLoaderTest, FactoryMakesAnUnlinkedLoaderWithANewModuleObject)
{
    auto loader = makeLoader ("extmod_v1");

    ASSERT_NE (loader, nullptr);
    EXPECT_TRUE (loader->getModule().loaded);
    ASSERT_NE (loader->getInstance(), nullptr);
    EXPECT_EQ (loader->getEngine(), nullptr);
    EXPECT_EQ (loader->parentEventTarget, nullptr);
    EXPECT_FALSE (objectOf (*loader).initialized);
}

TEST (ExternalLoaderTest, ParameterOperationsReachTheModuleObject)
{
    auto loader = makeLoader ("extmod_v1");
    auto& object = objectOf (*loader);

    EXPECT_EQ (loader->getNumParameters(), 3u);
    EXPECT_STREQ (loader->getParameterName (1), "tone");
    EXPECT_STREQ (loader->getParameterId (2), "m");

    ParameterInfo info;
    loader->getParameterInfo (0, &info);
    EXPECT_EQ (info.min, -10.0);
    EXPECT_EQ (info.max, 10.0);
    EXPECT_TRUE (info.visible);
    EXPECT_STREQ (info.displayName, "gain");
    EXPECT_STREQ (info.unit, "dB");

    // Also sets up the normalised check further down: in the range -10 to 10, 4.5 becomes (4.5 +
    // 10) / 20.
    loader->setParameterValue (1, 4.5, 12.0);
    EXPECT_EQ (object.values[1], 4.5);
    EXPECT_EQ (object.lastSetTime, 12.0);
    EXPECT_EQ (loader->getParameterValue (1), 4.5);

    // With the range -10 to 10, 0.0 lies halfway at 0.5, a normalised 0.25 gives -10 + 0.25 * 20 =
    // -5, and 99 is held at the upper end.
    EXPECT_EQ (loader->convertToNormalizedParameterValue (0, 0.0), 0.5);
    EXPECT_EQ (loader->convertFromNormalizedParameterValue (0, 0.25), -5.0);
    EXPECT_EQ (loader->constrainParameterValue (0, 99.0), 10.0);

    // The normalised forms go through the module's own conversions.
    EXPECT_DOUBLE_EQ (loader->getParameterNormalized (1), 14.5 / 20.0);
    // The value is converted first, -10 + 0.75 * 20 = 5, and then set with the time passed
    // through.
    loader->setParameterValueNormalized (2, 0.75, 3.0);
    EXPECT_EQ (object.values[2], 5.0);
    EXPECT_EQ (object.lastSetTime, 3.0);
}

TEST (ExternalLoaderTest, CountsProcessingAndEventsReachTheModuleObject)
{
    auto loader = makeLoader ("extmod_v1");
    auto& object = objectOf (*loader);

    EXPECT_EQ (loader->getNumMidiInputPorts(), 1u);
    EXPECT_EQ (loader->getNumMidiOutputPorts(), 2u);
    EXPECT_EQ (loader->getNumInputChannels(), 1u);
    EXPECT_EQ (loader->getNumOutputChannels(), 2u);

    loader->prepareToProcess (48000.0, 128, true);
    EXPECT_EQ (object.sampleRate, 48000.0);
    EXPECT_EQ (object.maxBlockSize, 128u);
    EXPECT_TRUE (object.force);

    // The outputs start at -7.0, a value the module does not produce for this input, so a channel
    // it left out would stand out.
    AudioBlock in (1, 4), out (2, 4, -7.0);
    in.data[0] = {0.0, 0.25, -0.5, 1.0};
    loader->process (in.inputs(), 1, out.outputs(), 2, 4);
    // The module writes twice the input to the first channel and that plus one to the second: 0.25
    // gives 0.5 and 1.5.
    EXPECT_EQ (out.data[0], (std::vector<double>{0.0, 0.5, -1.0, 2.0}));
    EXPECT_EQ (out.data[1], (std::vector<double>{1.0, 1.5, 0.0, 3.0}));

    const std::uint8_t noteOn[] = {0x90, 60, 100};
    loader->processMidiEvent (5.0, 1, noteOn, 3);
    EXPECT_EQ (object.midiTime, 5.0);
    EXPECT_EQ (object.midiPort, 1);
    EXPECT_EQ (object.midiLength, 3u);
    EXPECT_EQ (object.midiData[1], 60);

    loader->processClockEvent (7.0, 42, true, 0.5);
    EXPECT_EQ (object.clockTime, 7.0);
    EXPECT_EQ (object.clockId, 42);
    EXPECT_TRUE (object.clockHasValue);
    EXPECT_EQ (object.clockValue, 0.5);
}

TEST (ExternalLoaderTest, ModuleLogsThroughTheHostWhenInitialised)
{
    auto loader = makeLoader ("extmod_v1");

    ::testing::internal::CaptureStdout();
    // Only this call is captured, so the line must come from initialising and not from loading the
    // module.
    loader->initialize();
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "[INFO]\ttest module initialised\n\n");
    EXPECT_TRUE (objectOf (*loader).initialized);
}

TEST (ExternalLoaderTest, LoaderOfAModuleThatIsNotLoadedDoesNothingAndAnswersZero)
{
    // Each name ends in a loader without an object. The last one is a path to a name that loads on
    // its own in the other tests.
    for (const char* name : {"extmod_v2", "extmod_absent", "../extmod_v1"})
    {
        SCOPED_TRACE (name);
        auto loader = makeLoader (name);

        // The factory still returns a loader when nothing was loaded; callers have to ask
        // getModule().loaded to find out.
        ASSERT_NE (loader, nullptr);
        EXPECT_FALSE (loader->getModule().loaded);
        EXPECT_EQ (loader->getInstance(), nullptr);

        EXPECT_EQ (loader->getNumParameters(), 0u);
        EXPECT_EQ (loader->getNumOutputChannels(), 0u);
        EXPECT_EQ (loader->getParameterName (0), nullptr);
        EXPECT_EQ (loader->getParameterValue (0), 0.0);
        // The arguments here are not zero, so the answer cannot be the input handed back
        // unchanged.
        EXPECT_EQ (loader->convertToNormalizedParameterValue (0, 12345.0), 0.0);
        EXPECT_EQ (loader->constrainParameterValue (0, 7.5), 0.0);
        EXPECT_EQ (loader->getParameterNormalized (0), 0.0);

        ParameterInfo info;
        loader->getParameterInfo (0, &info);
        EXPECT_TRUE (isUntouched (info));

        AudioBlock in (1, 8, 0.5), out (2, 8, -7.0);
        loader->process (in.inputs(), 1, out.outputs(), 2, 8);
        // The output keeps its old contents and is not cleared, so a caller that wants silence has
        // to write it first.
        EXPECT_EQ (out.data[0], std::vector<double> (8, -7.0));
        EXPECT_EQ (out.data[1], std::vector<double> (8, -7.0));

        ::testing::internal::CaptureStdout();
        loader->initialize();
        loader->setParameterValue (0, 1.0, 0.0);
        loader->prepareToProcess (44100.0, 64, false);
        loader->processClockEvent (1.0, 1, false, 0.0);
        // The calls without a module are ignored quietly; nothing is printed for them.
        EXPECT_EQ (::testing::internal::GetCapturedStdout(), "");
    }
}

TEST (ExternalLoaderTest, MissingEntryPointsAnswerZeroWhileTheOthersWork)
{
    auto loader = makeLoader ("extmod_partial");
    auto& object = objectOf (*loader);

    loader->setParameterValue (0, 3.0, 1.0);
    EXPECT_EQ (object.values[0], 3.0);
    // The object does hold 3.0, as the line above shows. The zero comes from the missing getter:
    // each entry point stands alone, and one may work while its counterpart does not.
    EXPECT_EQ (loader->getParameterValue (0), 0.0);
    EXPECT_EQ (loader->convertToNormalizedParameterValue (0, 12345.0), 0.0);
    EXPECT_EQ (loader->constrainParameterValue (0, 7.5), 0.0);
    // This direction exists although its inverse does not: 1.0 is the top of the range, 10.
    EXPECT_EQ (loader->convertFromNormalizedParameterValue (0, 1.0), 10.0);
    EXPECT_EQ (loader->getParameterName (0), nullptr);
    EXPECT_STREQ (loader->getParameterId (0), "g");
    EXPECT_EQ (loader->getNumInputChannels(), 1u);
    // The output count is missing too, and below process leaves the buffers at -7.0 in the same
    // way.
    EXPECT_EQ (loader->getNumOutputChannels(), 0u);

    AudioBlock in (1, 4, 0.5), out (2, 4, -7.0);
    loader->process (in.inputs(), 1, out.outputs(), 2, 4);
    EXPECT_EQ (out.data[0], std::vector<double> (4, -7.0));

    loader->processClockEvent (2.0, 9, true, 1.0);
    // The id still has the value it had before any clock event, so nothing was delivered.
    EXPECT_EQ (object.clockId, -1);

    const std::uint8_t data[] = {0xC0, 5};
    loader->processMidiEvent (3.0, 0, data, 2);
    EXPECT_EQ (object.midiLength, 2u);
}

TEST (ExternalLoaderTest, TwoLoadersOfOneNameShareOneLoadAndEachReleasesItsOwnObject)
{
    // The second and third loaders look in this other directory, yet get the module already loaded
    // under that name.
    testmodule::ScopedDirectory elsewhere ("loaders");
    auto first = makeLoader ("extmod_v1");
    // A baseline rather than a fixed number, so that objects alive elsewhere do not upset the
    // comparison.
    const int liveBefore = objectOf (*first).stats->liveInstances;

    auto second = makeLoader ("extmod_v1", elsewhere.str());
    EXPECT_EQ (&second->getModule(), &first->getModule());
    EXPECT_NE (second->getInstance(), first->getInstance());

    // Taken from the first loader, which stays alive, so the counters can still be read after the
    // second has gone.
    auto* stats = objectOf (*first).stats;
    // Loading is set up once in the whole process, even when earlier tests have already used this
    // module.
    EXPECT_EQ (stats->extInitializeCalls, 1);
    EXPECT_EQ (stats->liveInstances, liveBefore + 1);

    second.reset();
    EXPECT_EQ (stats->liveInstances, liveBefore);

    // The module stays for the life of the process: new loaders reuse it.
    auto third = makeLoader ("extmod_v1", elsewhere.str());
    EXPECT_TRUE (third->getModule().loaded);
    EXPECT_EQ (stats->extInitializeCalls, 1);
}

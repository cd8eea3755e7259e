#pragma once

#include <juce_core/juce_core.h>

namespace corva::test
{

/** The .vst3 bundle that the host tests load: the one the build produced, unless the
    environment variable CORVA_TEST_VST3_BUNDLE names another.
*/
inline juce::File getBundleUnderTest()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("CORVA_TEST_VST3_BUNDLE", {});
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (CORVA_TEST_VST3_BUNDLE));
}

} // namespace corva::test

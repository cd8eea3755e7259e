/*
 * Reduces a stream of samples to min/max columns in a ring and draws them as one filled shape.
 * Samples widen a pending range until a block is full; the range then replaces the oldest column.
 * Pushing does not request a repaint: the timer does, so new columns appear at its next tick.
 * Painting reads the ring through getColumn, which hides where the ring starts.
 */
#include "editor/WaveformView.h"

#include <algorithm>
#include <cmath>

WaveformView::WaveformView()
{
    // Opaque means nothing behind the view is drawn, so paint has to cover the whole area, which
    // its background fill does.
    setOpaque (true);
    setBufferSize (1024);
    setRepaintRate (defaultRepaintRateHz);
}

WaveformView::~WaveformView()
{
    stopTimer();
}

void WaveformView::setBufferSize (int numColumns)
{
    // At least one column is kept, since pushSample and getColumn take remainders by the column
    // count.
    columns.assign ((size_t) juce::jmax (1, numColumns), {});
    clear();
}

void WaveformView::setSamplesPerBlock (int numSamples) noexcept
{
    samplesPerBlock = juce::jmax (1, numSamples);
    // Keeps the count below the new block size, so a shortened block ends with the next sample:
    // 200 pending samples and a new size of 100 give 99.
    numPendingSamples = juce::jmin (numPendingSamples, samplesPerBlock - 1);
}

void WaveformView::setColours (juce::Colour newBackgroundColour, juce::Colour newWaveformColour)
{
    backgroundColour = newBackgroundColour;
    waveformColour = newWaveformColour;
    repaint();
}

void WaveformView::setRepaintRate (int frequencyHz)
{
    startTimerHz (frequencyHz);
}

void WaveformView::clear() noexcept
{
    std::fill (columns.begin(), columns.end(), juce::Range<float>());
    nextColumn = 0;
    pendingColumn = {};
    numPendingSamples = 0;
}

void WaveformView::pushBuffer (const juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.getNumChannels() > 0)
        pushSamples (buffer.getReadPointer (0), buffer.getNumSamples());
}

void WaveformView::pushSamples (const float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        pushSample (samples[i]);
}

void WaveformView::pushSample (float sample) noexcept
{
    if (!std::isfinite (sample))
        sample = 0.0f;

    // The first sample starts a fresh range; joining it to an empty range at 0 would pull 0 into
    // every column.
    pendingColumn = numPendingSamples == 0 ? juce::Range<float> (sample, sample)
                                           : pendingColumn.getUnionWith (sample);

    if (++numPendingSamples < samplesPerBlock)
        return;

    columns[(size_t) nextColumn] = pendingColumn;
    nextColumn = (nextColumn + 1) % (int) columns.size();
    numPendingSamples = 0;
}

juce::Range<float> WaveformView::getColumn (int index) const noexcept
{
    const auto numColumns = (int) columns.size();
    if (index < 0 || index >= numColumns)
        return {};

    // With 4 columns and nextColumn at 1, index 0 reads slot 1, the oldest, and index 3 wraps to
    // slot 0, the newest.
    return columns[(size_t) ((nextColumn + index) % numColumns)];
}

void WaveformView::timerCallback()
{
    repaint();
}

void WaveformView::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    // The outline runs along the columns' highest samples from left to right and
    // back along their lowest, in column units with full scale at -1 and 1; the
    // transform maps it onto the component.
    const auto numColumns = getBufferSize();
    outline.clear();

    for (int i = 0; i < numColumns; ++i)
    {
        // Negated because y grows downwards on screen, so a positive peak lands in the upper half.
        const auto top = -getColumn (i).getEnd();
        if (i == 0)
            outline.startNewSubPath (0.0f, top);
        else
            outline.lineTo ((float) i, top);
    }

    for (int i = numColumns; --i >= 0;)
        outline.lineTo ((float) i, -getColumn (i).getStart());

    outline.closeSubPath();

    const auto area = getLocalBounds().toFloat();
    g.setColour (waveformColour);
    // The three point pairs send x = 0 to the left edge, x = numColumns to the right edge, and y =
    // -1 and 1 to top and bottom.
    g.fillPath (outline, juce::AffineTransform::fromTargetPoints (0.0f, -1.0f, area.getX(), area.getY(),
                                                                  0.0f, 1.0f, area.getX(), area.getBottom(),
                                                                  (float) numColumns, -1.0f, area.getRight(), area.getY()));
}

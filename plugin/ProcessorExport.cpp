// The sample taken out of the instrument for other samplers.

#include "PluginProcessor.h"

#include "state/SampleExport.h"

TromboxelAudioProcessor::ExportOutcome TromboxelAudioProcessor::exportSampleWithLoop(const juce::File& file)
{
    LoopedWav::Sound sound;
    {
        // One copy under the lock; the file is encoded and written after it is released.
        const juce::ScopedLock lock(sampleLock);
        sound = SampleExport::layLoopIn(sampleBuffer, sampleRateOfSample, sampleStart, loopBuffer, loopStart,
                                        loopLength, detectedPitch.load());
    }

    if (!LoopedWav::write(sound, file))
        return ExportOutcome::failed;
    return sound.loop ? ExportOutcome::withLoop : ExportOutcome::withoutLoop;
}

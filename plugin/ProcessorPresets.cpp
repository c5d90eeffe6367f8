// Preset requests that arrive by MIDI are carried out here, on the message thread.

#include "PluginProcessor.h"

void TromboxelAudioProcessor::handleAsyncUpdate() {}

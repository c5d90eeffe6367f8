#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <vector>

// The computer keyboard as a piano: the home row A S D F G H J K L plays the white keys from C,
// W E T Y U O P the black keys between them (C to D-sharp an octave up), Z and X move the octave
// down and up. A key held down plays until it comes up again; the system's key repeat does not
// start its note again. Keys are the framework's key codes, letters in capitals.
class ComputerKeys
{
public:
    // A plays middle C (MIDI 60, "C4" on the panel), as the computer keyboards of most music
    // programs do; the octave keys reach from C1 to C7.
    static constexpr int defaultBase = 60, lowestBase = 24, highestBase = 96;

    // The note a key plays at the current octave, -1 for a key that plays none.
    int noteFor(int keyCode) const noexcept;

    // A key went down or repeats. Returns the note to start, -1 for none (a repeat, an octave key,
    // a key that plays nothing). `handled` says whether the key belongs to the keyboard at all.
    int press(int keyCode, bool& handled);

    // The notes of held keys that are no longer down.
    std::vector<int> releaseKeysNotDown(const std::function<bool(int keyCode)>& isDown);

    // Every held note, the keys forgotten: the keyboard focus went elsewhere.
    std::vector<int> releaseAll();

    int base() const noexcept { return baseNote; }
    bool holds(int keyCode) const { return held.count(keyCode) != 0; }

private:
    bool playing(int note) const;

    int baseNote = defaultBase;
    std::map<int, int> held; // key code -> note it started, -1 for the octave keys
};

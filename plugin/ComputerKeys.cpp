/*
 * Turns key presses into notes to start and key releases into notes to stop. press() records in
 * `held` which note each key started, and the release methods read that record instead of asking
 * noteFor() again. An octave change while a key is down therefore still stops the note that was
 * started.
 */
#include "ComputerKeys.h"

#include <algorithm>

namespace
{
// Semitones above the octave's C for each playing key.
constexpr struct
{
    char key;
    int semitone;
} layout[] = {{'A', 0}, {'W', 1}, {'S', 2},  {'E', 3},  {'D', 4},  {'F', 5},  {'T', 6},  {'G', 7},
              {'Y', 8}, {'H', 9}, {'U', 10}, {'J', 11}, {'K', 12}, {'O', 13}, {'L', 14}, {'P', 15}};

// Only a to z change; other key codes pass through.
int upper(int keyCode) noexcept
{
    return keyCode >= 'a' && keyCode <= 'z' ? keyCode - 'a' + 'A' : keyCode;
}
} // namespace

int ComputerKeys::noteFor(int keyCode) const noexcept
{
    const int key = upper(keyCode);
    for (const auto& k : layout)
        if (k.key == key)
            return baseNote + k.semitone;
    return -1;
}

int ComputerKeys::press(int keyCode, bool& handled)
{
    const int key = upper(keyCode);
    const bool octaveKey = key == 'Z' || key == 'X';
    const int note = noteFor(key);
    handled = octaveKey || note >= 0;
    // Leaving here on a repeat also keeps a held Z or X from moving more than one octave.
    if (!handled || held.count(key) != 0)
        return -1;

    if (octaveKey)
    {
        baseNote = juce::jlimit(lowestBase, highestBase, baseNote + (key == 'Z' ? -12 : 12));
        held[key] = -1;
        return -1;
    }
    // Two keys can reach one note across an octave change: it sounds once, until both are up.
    const bool sounding = playing(note);
    // Stored only after playing() was asked, or the key would find itself. With base 60, K holds
    // 72; after X, A also gives 72 and returns -1.
    held[key] = note;
    return sounding ? -1 : note;
}

bool ComputerKeys::playing(int note) const
{
    for (const auto& [key, n] : held)
        if (n == note)
            return true;
    return false;
}

std::vector<int> ComputerKeys::releaseKeysNotDown(const std::function<bool(int keyCode)>& isDown)
{
    std::vector<int> notes;
    for (auto it = held.begin(); it != held.end();)
    {
        if (isDown(it->first))
        {
            ++it;
            continue;
        }
        const int note = it->second;
        // Erased before playing() looks, so only other keys can keep the note alive.
        it = held.erase(it);
        if (note >= 0 && !playing(note))
            notes.push_back(note);
    }
    return notes;
}

std::vector<int> ComputerKeys::releaseAll()
{
    std::vector<int> notes;
    // Nothing is erased during this loop, so shared notes are filtered by searching the result.
    for (const auto& [key, note] : held)
        if (note >= 0 && std::find(notes.begin(), notes.end(), note) == notes.end())
            notes.push_back(note);
    held.clear();
    return notes;
}

// Draws the editor's artwork: the panel images, the small sprites, the logo sheet, the built-in
// background and the factory skins, all from the same layout tables the editor paints and
// hit-tests with, writes the panel's bitmap font as the editor's two TrueType fonts, and draws the
// application icon in the icon theme's sizes. Output is deterministic.
//
// Usage: tromboxel-artwork <resource folder> <factory skin folder> [<icon theme folder>]

#include "Artwork.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        std::cerr
            << "usage: tromboxel-artwork <resource folder> <factory skin folder> [<icon theme folder>]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto resources = cwd.getChildFile(argv[1]), skins = cwd.getChildFile(argv[2]);
    const auto icons = argc == 4 ? cwd.getChildFile(argv[3]) : juce::File();
    if (!Artwork::writeAll(resources, skins, icons))
    {
        std::cerr << "tromboxel-artwork: could not write the artwork\n";
        return 1;
    }
    return 0;
}

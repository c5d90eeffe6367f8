// The preset and zoom menus, the load-sample and save-preset dialogs. Everything is asynchronous:
// callbacks hold a safe pointer and do nothing once the editor is gone.

#include "PluginEditor.h"

#include "io/OutsideFile.h"
#include "io/SkinImage.h"
#include "state/PresetFile.h"
#include "state/PresetLibrary.h"

#if JUCE_LINUX || JUCE_BSD
#include <unistd.h>
#endif

using namespace EditorLayout;

namespace
{
namespace MenuIds
{
// Ids start at 1 because a popup menu reports 0 when it is dismissed without a choice; 0 matches
// no branch of the handlers.
constexpr int loadSample = 1, savePreset = 2, openPresetFolder = 3, exportSample = 4;
// Preset ids run upwards from here and must stay below defaultSkin, which leaves room for 59899
// presets (100 to 59998).
constexpr int firstPreset = 100;
constexpr int defaultSkin = 59999, firstSkin = 60000;
} // namespace MenuIds

// Indexed by menu id - 1, so the order must match the texts in buildZoomMenu.
constexpr float zoomFactors[] = {0.5f, 1.0f, 2.0f, 3.0f};

void addTree(const PresetLibrary::PresetFolder& tree, juce::PopupMenu& menu, int& nextId)
{
    for (const auto& sub : tree.subfolders)
    {
        juce::PopupMenu subMenu;
        addTree(sub, subMenu, nextId);
        if (subMenu.getNumItems() > 0)
            menu.addSubMenu(sub.name, subMenu);
    }
    for (const auto& path : tree.presets)
        menu.addItem(nextId++, juce::File(path).getFileNameWithoutExtension());
}

#if JUCE_LINUX || JUCE_BSD
bool isOnPath(const char* program)
{
    for (const auto& folder :
         juce::StringArray::fromTokens(juce::SystemStats::getEnvironmentVariable("PATH", {}), ":", {}))
        if (folder.isNotEmpty() && ::access((folder + "/" + program).toRawUTF8(), X_OK) == 0)
            return true;
    return false;
}
#endif

// Other samplers know a WAV by its extension.
juce::File withWavExtension(const juce::File& file)
{
    return file.getFileExtension().isEmpty() ? file.withFileExtension("wav") : file;
}

// Whether the framework's file dialog asks before a save overwrites the file it returns. Its own
// browser and zenity do; kdialog, which it takes in a KDE session or when zenity is missing, is
// not asked to.
bool frameworkDialogAsksBeforeOverwriting()
{
#if JUCE_LINUX || JUCE_BSD
    if (!juce::FileChooser::isPlatformDialogAvailable())
        return true;
    const bool kdeSession =
        juce::SystemStats::getEnvironmentVariable("KDE_FULL_SESSION", {}).equalsIgnoreCase("true");
    return !(isOnPath("kdialog") && (kdeSession || !isOnPath("zenity")));
#else
    return true;
#endif
}
} // namespace

void TromboxelEditor::useScreenMenusAndDialogs()
{
    showMenu = [](const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                  std::function<void(int)> done)
    { juce::PopupMenu(menu).showMenuAsync(options, std::move(done)); };

    showFileDialog = [this](const juce::String& title, const juce::File& initial,
                            const juce::String& patterns, int dialogFlags,
                            std::function<void(const juce::File&)> done)
    {
        fileDialogAsksBeforeOverwriting = frameworkDialogAsksBeforeOverwriting();
        // Kept alive while it is open; the next dialog replaces it.
        fileChooser = std::make_unique<juce::FileChooser>(title, initial, patterns);
        fileChooser->launchAsync(dialogFlags, [done = std::move(done)](const juce::FileChooser& chooser)
                                 { done(chooser.getResult()); });
    };

    askToReplace = [this](const juce::File& existing, std::function<void(bool)> answer)
    {
        // The framework's own dialog asks in these words.
        juce::AlertWindow::showOkCancelBox(
            juce::MessageBoxIconType::WarningIcon, "File already exists",
            "There's already a file called: " + existing.getFullPathName() +
                "\n\nAre you sure you want to overwrite it?",
            "Overwrite", "Cancel", this,
            juce::ModalCallbackFunction::create([answer = std::move(answer)](int result)
                                                { answer(result != 0); }));
    };
}

juce::File TromboxelEditor::presetFolder() const
{
    return TromboxelAudioProcessor::userPresetsDir();
}

// The menu pointer is dereferenced unchecked and must not be null. nextId is left at the first
// unused id, so a second call can carry on from there.
void TromboxelEditor::collectPresetFiles(const juce::File& folder, juce::PopupMenu* menu, int& nextId)
{
    // The same walk that builds the preset list, so an item's id - 100 is its place in the list.
    addTree(PresetLibrary::presetTreeOf(folder), *menu, nextId);
}

juce::PopupMenu TromboxelEditor::buildPresetMenu()
{
    juce::PopupMenu menu;
    menu.addItem(MenuIds::loadSample, "Load sample (wav/aif)...");
    menu.addItem(MenuIds::savePreset, "Save preset...");
    menu.addItem(MenuIds::exportSample, "Export sample with loop...");
    menu.addItem(MenuIds::openPresetFolder, "Open preset folder");
    menu.addSeparator();

    int nextId = MenuIds::firstPreset;
    const auto factory = TromboxelAudioProcessor::factoryPresetsDir();
    // The trees the preset list is made of, so an item's id - 100 is its place in the list.
    const auto presets = PresetLibrary::library(factory, presetFolder());
    if (factory.isDirectory())
    {
        juce::PopupMenu factoryMenu;
        addTree(presets.factory, factoryMenu, nextId);
        if (factoryMenu.getNumItems() > 0)
        {
            menu.addSubMenu("Factory", factoryMenu);
            menu.addSeparator();
        }
    }
    addTree(presets.user, menu, nextId);

    juce::StringArray names;
    for (const auto& folder :
         {TromboxelAudioProcessor::userSkinsDir(), TromboxelAudioProcessor::factorySkinsDir()})
        for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.png"))
            if (SkinImage::isPlainName(file.getFileNameWithoutExtension()) &&
                OutsideFile::isRegularFile(file))
                names.addIfNotAlreadyThere(file.getFileNameWithoutExtension());
    names.sortNatural();

    const auto& skin = processorRef.skin;
    juce::PopupMenu skinMenu;
    skinMenu.addItem(MenuIds::defaultSkin, "(Default)", true, skin.isEmpty());
    for (int j = 0; j < names.size(); ++j)
        skinMenu.addItem(MenuIds::firstSkin + j, names[j], true, names[j] == skin);
    menu.addSeparator();
    menu.addSubMenu("Skin", skinMenu);

    skinNames = names;
    return menu;
}

void TromboxelEditor::showPresetMenu()
{
    auto menu = buildPresetMenu();
    // The button's rectangle is in design points; it is scaled to the component first and then
    // moved to screen coordinates, which the menu options expect.
    const auto area = localAreaToGlobal(toComponent(rPresets, scale));
    showMenu(menu, juce::PopupMenu::Options().withTargetScreenArea(area),
             [safe = juce::Component::SafePointer<TromboxelEditor>(this)](int id)
             {
                 if (safe != nullptr)
                     safe->handlePresetMenuResult(id);
             });
}

void TromboxelEditor::handlePresetMenuResult(int id)
{
    if (id == MenuIds::loadSample)
    {
        showFileDialog("Load sample", loadDialogStart(), "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg;*.m4a",
                       juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                       [safe = juce::Component::SafePointer<TromboxelEditor>(this)](const juce::File& file)
                       {
                           if (safe != nullptr)
                               safe->loadSampleFromDialog(file);
                       });
        return;
    }

    if (id == MenuIds::savePreset)
    {
        launchSaveDialog();
        return;
    }

    if (id == MenuIds::exportSample)
    {
        launchExportDialog();
        return;
    }

    if (id == MenuIds::openPresetFolder)
    {
        presetFolder().revealToUser();
        return;
    }

    if (id >= MenuIds::firstPreset && id < MenuIds::defaultSkin)
    {
        if (processorRef.loadPresetByIndex(id - MenuIds::firstPreset, +1))
        {
            applySkin();
            restartNameScroll();
            repaint();
        }
        return;
    }

    if (id == MenuIds::defaultSkin || id >= MenuIds::firstSkin)
    {
        if (id == MenuIds::defaultSkin)
            processorRef.skin = {};
        else
            processorRef.skin = skinNames.isEmpty()
                                    ? juce::String()
                                    : skinNames[juce::jmin(id - MenuIds::firstSkin, skinNames.size() - 1)];
        processorRef.skinGeneration.fetch_add(1);
        processorRef.presetModified.store(true);
        applySkin();
    }
}

void TromboxelEditor::loadSampleFromDialog(const juce::File& file)
{
    if (!OutsideFile::isRegularFile(file))
        return;

    loadSampleAndName(file);
    repaint();
}

void TromboxelEditor::loadSampleAndName(const juce::File& file)
{
    // A file that does not load changes nothing, and says so: the name bar would otherwise go on
    // showing the old sound as if it were the file just chosen.
    if (!processorRef.loadSampleFile(file))
    {
        showNameBarNotice("could not load " + file.getFileName());
        return;
    }
    processorRef.presetName = processorRef.sampleName;
    restartNameScroll();
}

void TromboxelEditor::saveCurrentPreset()
{
    // Only a preset of the user's own is written over unasked: the file a restored state names
    // comes from whoever shared the song and may be any file at all.
    const juce::File current(processorRef.presetFile);
    if (juce::File::isAbsolutePath(processorRef.presetFile) && current.getParentDirectory().isDirectory() &&
        PresetFile::withPresetExtension(current) == current &&
        PresetLibrary::isInsideFolder(current, presetFolder()))
    {
        writePresetFile(current);
        return;
    }

    launchSaveDialog();
}

juce::File TromboxelEditor::loadDialogStart() const
{
    // The folder of the last sample, where the next one most likely lies; never the working
    // directory, which is wherever the program happened to be started from.
    const auto& path = processorRef.samplePath;
    if (juce::File::isAbsolutePath(path))
        if (const auto folder = juce::File(path).getParentDirectory(); folder.isDirectory())
            return folder;
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

juce::File TromboxelEditor::saveDialogStart() const
{
    // A user preset is proposed where it lies, under its own name.
    const auto& path = processorRef.presetFile;
    if (juce::File::isAbsolutePath(path))
    {
        const juce::File current(path);
        if (current.getParentDirectory().isDirectory() &&
            PresetLibrary::isInsideFolder(current, presetFolder()))
            return PresetFile::withPresetExtension(current);
    }

    auto name = juce::File::createLegalFileName(processorRef.presetName.trim());
    if (name.isEmpty() || processorRef.presetName == TromboxelAudioProcessor::initialPresetName)
        name = "preset";
    return PresetFile::withPresetExtension(presetFolder().getChildFile(name));
}

void TromboxelEditor::launchSaveDialog()
{
    // Files can be selected, so that clicking an existing preset in the framework's own browser
    // puts its name in the name box.
    showFileDialog("Save preset", saveDialogStart(), "*.trbx",
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::warnAboutOverwriting,
                   [safe = juce::Component::SafePointer<TromboxelEditor>(this)](const juce::File& result)
                   {
                       if (safe == nullptr)
                           return;
                       if (result != juce::File())
                           safe->saveChosenPreset(result);
                   });
}

void TromboxelEditor::saveChosenPreset(const juce::File& chosen)
{
    const auto target = PresetFile::withPresetExtension(chosen);
    writeUnlessDeclined(chosen, target,
                        [target](TromboxelEditor& editor) { editor.writePresetFile(target); });
}

void TromboxelEditor::writeUnlessDeclined(const juce::File& chosen, const juce::File& target,
                                          std::function<void(TromboxelEditor&)> write)
{
    // The dialog asked about the file it returned, if at all; "X" may have become an "X.trbx"
    // that exists already.
    const bool dialogAsked = target == chosen && fileDialogAsksBeforeOverwriting;
    if (!target.existsAsFile() || dialogAsked)
    {
        write(*this);
        return;
    }

    askToReplace(
        target,
        [safe = juce::Component::SafePointer<TromboxelEditor>(this), write = std::move(write)](bool replace)
        {
            if (safe != nullptr && replace)
                write(*safe);
        });
}

bool TromboxelEditor::writePresetFile(const juce::File& file)
{
    if (!processorRef.writePresetFile(file))
    {
        showNameBarNotice("could not save the preset");
        return false;
    }
    restartNameScroll();
    repaint();
    return true;
}

void TromboxelEditor::launchExportDialog()
{
    // Beside the preset folder, in the documents folder, named after the sample.
    const auto name = juce::File::createLegalFileName(processorRef.sampleName);
    const auto initial = presetFolder().getParentDirectory().getChildFile(
        (name.isEmpty() ? juce::String("sample") : name) + ".wav");
    showFileDialog("Export sample with loop", initial, "*.wav",
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::warnAboutOverwriting,
                   [safe = juce::Component::SafePointer<TromboxelEditor>(this)](const juce::File& result)
                   {
                       if (safe == nullptr)
                           return;
                       if (result != juce::File())
                           safe->writeUnlessDeclined(result, withWavExtension(result),
                                                     [result](TromboxelEditor& editor)
                                                     { editor.exportSample(result); });
                   });
}

TromboxelAudioProcessor::ExportOutcome TromboxelEditor::exportSample(const juce::File& file)
{
    const auto target = withWavExtension(file);
    const auto outcome = processorRef.exportSampleWithLoop(target);
    using Outcome = TromboxelAudioProcessor::ExportOutcome;
    showNameBarNotice(outcome == Outcome::withLoop      ? "sample exported with its loop"
                      : outcome == Outcome::withoutLoop ? "sample exported - it has no loop"
                                                        : "could not export the sample");
    return outcome;
}

//==============================================================================
juce::PopupMenu TromboxelEditor::buildZoomMenu(float currentScale)
{
    juce::PopupMenu menu;
    const char* const texts[] = {"Zoom 50%", "Zoom 100%", "Zoom 200%", "Zoom 300%"};
    // Item ids are 1 to 4, one above the array index. The tolerance absorbs float rounding; a
    // scale that matches no entry leaves all four unticked.
    for (int i = 0; i < 4; ++i)
        menu.addItem(i + 1, texts[i], true, std::abs(currentScale - zoomFactors[i]) < 0.01f);
    return menu;
}

void TromboxelEditor::showZoomMenu()
{
    showMenu(buildZoomMenu(scale), juce::PopupMenu::Options(),
             [safe = juce::Component::SafePointer<TromboxelEditor>(this)](int id)
             {
                 if (safe != nullptr)
                     safe->handleZoomMenuResult(id);
             });
}

void TromboxelEditor::handleZoomMenuResult(int id)
{
    if (id < 1 || id > 4)
        return;

    const float s = zoomFactors[id - 1];
    // The choice is kept; the window shows the largest zoom up to it that fits the screen.
    processorRef.guiScale.store(s);
    fitToScreen();
    repaint();
}
